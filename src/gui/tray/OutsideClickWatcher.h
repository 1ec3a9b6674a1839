#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

namespace corvane {

// Every pointer button press anywhere on the X11 screen, while watching: a borderless panel
// closes on a click beside it even where the window manager moves no focus for that click (a
// click on the bare desktop under mutter or openbox leaves the panel active). Raw input events
// reach every client that asks for them, whoever else grabs or selects the pointer.
class OutsideClickWatcher : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit OutsideClickWatcher(QObject* parent = nullptr);
    ~OutsideClickWatcher() override;

    // False off X11 or where the server has no XInput 2.
    [[nodiscard]] bool supported() const { return m_opcode != 0; }
    void setWatching(bool on);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    // A primary, middle or secondary button went down; the wheel does not count.
    void pressed();

private:
    void select(bool on);

    void* m_xcb = nullptr;
    std::uint32_t m_root = 0;
    std::uint8_t m_opcode = 0;
    bool m_watching = false;
};

} // namespace corvane
