#include "platform/presence/X11InputWatch.h"

#include <QSocketNotifier>

#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

qint64 value64(const xcb_sync_int64_t &value) {
    return (qint64(value.hi) << 32) | qint64(value.lo);
}

xcb_sync_int64_t int64(qint64 value) {
    return xcb_sync_int64_t{int32_t(value >> 32), uint32_t(value & 0xffffffff)};
}

xcb_sync_counter_t idleTimeCounter(xcb_connection_t *connection) {
    xcb_sync_list_system_counters_reply_t *reply =
        xcb_sync_list_system_counters_reply(connection, xcb_sync_list_system_counters(connection), nullptr);
    if (!reply) {
        return XCB_NONE;
    }
    // Walked by hand: libxcb's iterator misses the padding after each name and reads garbage past the first.
    xcb_sync_counter_t found = XCB_NONE;
    const auto *item = reinterpret_cast<const uint8_t *>(reply + 1);
    const uint8_t *end = reinterpret_cast<const uint8_t *>(reply + 1) + reply->length * 4u;
    constexpr size_t header = 14; // counter, resolution, name length
    for (uint32_t i = 0; i < reply->counters_len && item + header <= end; ++i) {
        xcb_sync_systemcounter_t counter;
        std::memcpy(&counter, item, header);
        const uint8_t *name = item + header;
        if (name + counter.name_len > end) {
            break;
        }
        if (counter.name_len == 8 && std::memcmp(name, "IDLETIME", 8) == 0) {
            found = counter.counter;
            break;
        }
        item += (header + counter.name_len + 3) & ~size_t(3);
    }
    std::free(reply);
    return found;
}

// An alarm that fires, once, when the counter falls below what it counts now.
template <typename Values> Values alarmValues(xcb_sync_counter_t counter, qint64 now) {
    Values values{};
    values.counter = counter;
    values.valueType = XCB_SYNC_VALUETYPE_ABSOLUTE;
    values.value = int64(std::max<qint64>(now - 1, 0));
    values.testType = XCB_SYNC_TESTTYPE_NEGATIVE_COMPARISON;
    values.delta = int64(0);
    values.events = 1;
    return values;
}

} // namespace

std::unique_ptr<X11InputWatch> X11InputWatch::open(QObject *parent) {
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_sync_id);
    xcb_sync_initialize_reply_t *initialized =
        extension && extension->present
            ? xcb_sync_initialize_reply(connection, xcb_sync_initialize(connection, 3, 1), nullptr)
            : nullptr;
    const xcb_sync_counter_t counter = initialized ? idleTimeCounter(connection) : XCB_NONE;
    std::free(initialized);
    if (counter == XCB_NONE) {
        xcb_disconnect(connection);
        return nullptr;
    }
    std::unique_ptr<X11InputWatch> watch(new X11InputWatch(connection, counter, parent));
    watch->alarmEvent = quint8(extension->first_event + XCB_SYNC_ALARM_NOTIFY);
    return watch;
}

X11InputWatch::X11InputWatch(xcb_connection_t *c, quint32 idleTime, QObject *parent)
    : QObject(parent), connection(c), counter(idleTime),
      notifier(std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read)) {
    connect(notifier.get(), &QSocketNotifier::activated, this, &X11InputWatch::readEvents);
}

X11InputWatch::~X11InputWatch() {
    notifier.reset();
    if (alarm) {
        xcb_sync_destroy_alarm(connection, alarm);
    }
    xcb_disconnect(connection);
}

void X11InputWatch::arm() {
    if (isArmed) {
        return;
    }
    xcb_sync_query_counter_reply_t *reply =
        xcb_sync_query_counter_reply(connection, xcb_sync_query_counter(connection, counter), nullptr);
    if (!reply) {
        return;
    }
    const qint64 idle = value64(reply->counter_value);
    std::free(reply);
    // Input sets the counter back to zero, below anything it has counted since the last input.
    const uint32_t mask = XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE | XCB_SYNC_CA_TEST_TYPE |
                          XCB_SYNC_CA_DELTA | XCB_SYNC_CA_EVENTS;
    if (alarm) {
        const auto values = alarmValues<xcb_sync_change_alarm_value_list_t>(counter, idle);
        xcb_sync_change_alarm_aux(connection, alarm, mask, &values);
    } else {
        alarm = xcb_generate_id(connection);
        const auto values = alarmValues<xcb_sync_create_alarm_value_list_t>(counter, idle);
        xcb_sync_create_alarm_aux(connection, alarm, mask, &values);
    }
    xcb_flush(connection);
    isArmed = true;
}

void X11InputWatch::readEvents() {
    bool touched = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
        if ((event->response_type & 0x7f) == alarmEvent) {
            const auto *notify = reinterpret_cast<const xcb_sync_alarm_notify_event_t *>(event);
            touched = touched || (notify->alarm == alarm && isArmed && notify->state != XCB_SYNC_ALARMSTATE_DESTROYED);
        }
        std::free(event);
    }
    if (touched) {
        isArmed = false;
        Q_EMIT input();
    }
}
