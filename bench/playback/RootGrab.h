#pragma once
// What the root window shows in an area, as the user sees it once the compositor has drawn it.
#include <QImage>
#include <QRect>

#include <xcb/xcb.h>

#include <QGuiApplication>

#include <cstdlib>
#include <optional>

struct X11Root {
    xcb_connection_t *connection;
    xcb_window_t root;
};

// The X connection the application draws through and its screen's root window; nothing off X11.
inline std::optional<X11Root> x11Root(QGuiApplication &application) {
    auto *x11 = application.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        return std::nullopt;
    }
    xcb_connection_t *connection = x11->connection();
    return X11Root{connection, xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root};
}

inline QImage grabRoot(xcb_connection_t *connection, xcb_window_t root, const QRect &area) {
    xcb_get_image_reply_t *reply =
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x()),
                                          int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()), ~0u),
                            nullptr);
    QImage image;
    if (reply && xcb_get_image_data_length(reply) == area.width() * area.height() * 4) {
        image = QImage(xcb_get_image_data(reply), area.width(), area.height(), area.width() * 4, QImage::Format_RGB32)
                    .copy();
    }
    std::free(reply);
    return image;
}
