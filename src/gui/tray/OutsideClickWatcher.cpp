#include "gui/tray/OutsideClickWatcher.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <array>
#include <cstring>

namespace corvane {

namespace {

// The XInput 2 wire constants used here; the protocol fixes them.
xcb_extension_t xinputExtension = {"XInputExtension", 0};
constexpr std::uint8_t kSelectEventsRequest = 46;
constexpr std::uint16_t kAllMasterDevices = 1;
constexpr std::uint16_t kRawButtonPress = 15;

} // namespace

OutsideClickWatcher::OutsideClickWatcher(QObject* parent) : QObject(parent)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    auto* xcb = x11->connection();
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(xcb, &xinputExtension);
    if (!xinput || !xinput->present)
        return;
    // Qt has already agreed on XInput 2 with the server for this connection.
    m_xcb = xcb;
    m_opcode = xinput->major_opcode;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data->root;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

OutsideClickWatcher::~OutsideClickWatcher()
{
    if (!m_opcode)
        return;
    setWatching(false);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void OutsideClickWatcher::setWatching(bool on)
{
    if (!m_opcode || on == m_watching)
        return;
    m_watching = on;
    select(on);
}

void OutsideClickWatcher::select(bool on)
{
    // XISelectEvents on the root window for the master devices, a mask of one word. Qt selects
    // its own root events for all devices, a separate mask this one leaves alone.
    struct Request
    {
        std::uint8_t major = 0;
        std::uint8_t minor = 0;
        std::uint16_t length = 0;
        std::uint32_t window = 0;
        std::uint16_t masks = 1;
        std::uint16_t pad = 0;
        std::uint16_t device = kAllMasterDevices;
        std::uint16_t maskWords = 1;
        std::uint32_t mask = 0;
    } request;
    static_assert(sizeof(Request) == 20);
    request.window = m_root;
    request.mask = on ? (1u << kRawButtonPress) : 0u;
    std::array<iovec, 3> parts{};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(request);
    const xcb_protocol_request_t protocol = {1, &xinputExtension, kSelectEventsRequest, 1};
    auto* xcb = static_cast<xcb_connection_t*>(m_xcb);
    xcb_send_request(xcb, 0, parts.data() + 2, &protocol);
    xcb_flush(xcb);
}

bool OutsideClickWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!m_watching || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_ge_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC || event->extension != m_opcode ||
        event->event_type != kRawButtonPress)
        return false;
    // The raw event's button number follows its device and time.
    std::uint32_t button = 0;
    std::memcpy(&button, reinterpret_cast<const char*>(message) + 16, sizeof(button));
    if (button >= 1 && button <= 3)
        Q_EMIT pressed();
    return false;
}

} // namespace corvane
