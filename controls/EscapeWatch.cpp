#include "EscapeWatch.h"

#include "SqlConnection.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSet>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

#include <sys/socket.h>

namespace {

constexpr quint32 EscapeKeysym = 0xff1b;
// How long after a cut the toolkit's own copy of that Esc is dropped.
constexpr qint64 SwallowMs = 3000;

// The key codes whose first keysym is Escape, as the display maps them.
QSet<quint8> escapeKeys(xcb_connection_t *connection)
{
    QSet<quint8> keys;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, xcb_keycode_t(first), quint8(count)), nullptr);
    if (!reply)
        return keys;
    const int perKey = reply->keysyms_per_keycode;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int total = xcb_get_keyboard_mapping_keysyms_length(reply);
    for (int k = 0; perKey > 0 && k < count && (k + 1) * perKey <= total; ++k)
        if (syms[k * perKey] == EscapeKeysym)
            keys.insert(quint8(first + k));
    std::free(reply);
    return keys;
}

} // namespace

struct EscapeWatch::Display
{
    xcb_connection_t *connection = nullptr;
    QSet<quint8> escape;
    QSet<quintptr> watched;
};

void EscapeWatch::install()
{
    static EscapeWatch *watch = nullptr;
    if (watch || !qApp || QGuiApplication::platformName() != u"xcb")
        return;
    auto *made = new EscapeWatch;
    if (!made->m_display) {
        delete made;
        return;
    }
    watch = made;
    made->setParent(qApp);
    qApp->installEventFilter(made);
}

EscapeWatch::EscapeWatch()
{
    int screen = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screen);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return;
    }
    m_display = std::make_unique<Display>();
    m_display->connection = c;
    m_display->escape = escapeKeys(c);
    m_thread = std::thread([this] { run(); });
}

EscapeWatch::~EscapeWatch()
{
    if (!m_display)
        return;
    // Shutting the connection ends the thread's wait for events.
    ::shutdown(xcb_get_file_descriptor(m_display->connection), SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    xcb_disconnect(m_display->connection);
}

void EscapeWatch::run()
{
    while (xcb_generic_event_t *event = xcb_wait_for_event(m_display->connection)) {
        const bool escape = (event->response_type & 0x7f) == XCB_KEY_PRESS
            && m_display->escape.contains(reinterpret_cast<xcb_key_press_event_t *>(event)->detail);
        std::free(event);
        if (escape && SqlConnection::cancelWaiting())
            m_swallowUntil = QDateTime::currentMSecsSinceEpoch() + SwallowMs;
    }
}

void EscapeWatch::watchWindow(QObject *object)
{
    auto *window = qobject_cast<QWindow *>(object);
    if (!window || window->parent() || !window->handle())
        return;
    const quintptr id = window->winId();
    if (m_display->watched.contains(id))
        return;
    m_display->watched.insert(id);
    // Several clients may ask for a window's key presses; each gets them.
    const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
    xcb_change_window_attributes(m_display->connection, xcb_window_t(id), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_display->connection);
}

bool EscapeWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose || event->type() == QEvent::Show)
        watchWindow(watched);
    // The Esc that cut a wait short arrives here afterwards; it has done
    // its work.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && event->spontaneous()
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
        && QDateTime::currentMSecsSinceEpoch() < m_swallowUntil.load()) {
        if (event->type() == QEvent::KeyRelease)
            m_swallowUntil = 0;
        return true;
    }
    return false;
}
