/*
 * Talks to the X server through Qt's xcb connection. It interns atoms by name, adds the
 * skip-taskbar and skip-pager states to a window's _NET_WM_STATE property, and reads the root
 * window's _NET_ACTIVE_WINDOW. Each function returns early, doing nothing or answering false, when
 * the app is not on X11.
 */
#include "gui/app/X11Desktop.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace corvane::x11desktop {

namespace {

xcb_atom_t atom(xcb_connection_t* xcb, const char* name)
{
    const QByteArray bytes(name);
    // xcb allocates the reply with malloc, and the unique_ptr frees it. A failed request gives a
    // null reply and so XCB_ATOM_NONE; only_if_exists 0 makes the server create an atom it lacks.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            xcb, xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(bytes.size()), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

void skipTaskbarAndPager(QWindow* window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !window || !window->handle())
        return;
    xcb_connection_t* xcb = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atom(xcb, "_NET_WM_STATE");
    const xcb_atom_t wanted[] = {atom(xcb, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom(xcb, "_NET_WM_STATE_SKIP_PAGER")};
    // Qt adds its own states (above, for one) to what it finds on the unmapped window: keep
    // what is there and add ours.
    std::vector<xcb_atom_t> atoms;
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(xcb, xcb_get_property(xcb, 0, id, state, XCB_ATOM_ATOM, 0, 1024),
                               nullptr),
        &std::free);
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        // The value length is in bytes, so dividing by four gives the number of atoms.
        atoms.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    for (const xcb_atom_t add : wanted)
        if (add != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), add) == atoms.end())
            atoms.push_back(add);
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
    // Sends the property change now instead of leaving it in xcb's output buffer.
    xcb_flush(xcb);
}

bool noWindowActive()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* xcb = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data;
    if (!screen)
        return false;
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(xcb,
                               xcb_get_property(xcb, 0, screen->root,
                                                atom(xcb, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0,
                                                1),
                               nullptr),
        &std::free);
    // A missing or too-short property counts as no active window.
    if (!reply || xcb_get_property_value_length(reply.get()) < 4)
        return true;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get())) == XCB_NONE;
}

} // namespace corvane::x11desktop
