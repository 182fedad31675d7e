#pragma once
// What the root window shows in an area, as the user sees it once the compositor has drawn it.
#include <QImage>
#include <QRect>

#include <xcb/xcb.h>

#include <cstdlib>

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
