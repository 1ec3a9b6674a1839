#!/usr/bin/env bash
# The alerting rules as Prometheus loads them, and their unit tests.
#   check_rules.sh SOURCE_DIR
set -euo pipefail
rules=$1/data/prometheus
command -v promtool >/dev/null || { echo "FAILED: promtool is missing (scripts/packages.sh prometheus)" >&2; exit 1; }
promtool check rules "$rules/corvane-rules.yml"
# promtool resolves rule_files relative to the working folder.
cd "$rules"
promtool test rules corvane-rules.test.yml
