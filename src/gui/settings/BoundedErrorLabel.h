#pragma once

#include <QLabel>
#include <QString>

namespace corvane {

// An error of any length in a few lines at the width it is given: each line is cut with "…",
// and the whole text is in its tooltip and is what Copy and Ctrl+C copy. A changed-host-key
// banner of two thousand characters must not widen the form past the screen.
class BoundedErrorLabel : public QLabel
{
    Q_OBJECT

public:
    static constexpr int maxLines = 3;

    explicit BoundedErrorLabel(QWidget* parent = nullptr);

    void setError(const QString& error);
    // What copying gives: the whole error without carriage returns and control characters.
    [[nodiscard]] const QString& fullText() const { return m_full; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void elide();
    void copy() const;

    QString m_full;
    QStringList m_lines;
};

} // namespace corvane
