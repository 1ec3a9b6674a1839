#!/usr/bin/python3
"""Parses exposition text from stdin with prometheus_client's OpenMetrics parser (strict: it
needs "# EOF") and with its Prometheus text parser, and prints the samples as one JSON array of
{"family", "type", "name", "labels", "value"}. Exits 1 with the parser's complaint when either
parser rejects the text or the two disagree."""

import json
import sys

from prometheus_client.openmetrics.parser import \
    text_string_to_metric_families as openmetrics_families
from prometheus_client.parser import text_string_to_metric_families as prometheus_families


def samples(parse, text):
    out = []
    for family in parse(text):
        for sample in family.samples:
            out.append({"family": family.name, "type": family.type, "name": sample.name,
                        "labels": dict(sample.labels), "value": sample.value})
    return out


def main():
    text = sys.stdin.read()
    try:
        strict = samples(openmetrics_families, text)
        loose = samples(prometheus_families, text)
    except Exception as error:  # the parsers raise ValueError and friends
        print(f"rejected: {type(error).__name__}: {error}", file=sys.stderr)
        return 1
    if strict != loose:
        print(f"the parsers disagree:\n{strict}\n{loose}", file=sys.stderr)
        return 1
    json.dump(strict, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
