#pragma once

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct wl_compositor;
struct wl_display;
struct wl_interface;
struct wl_output;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct zwlr_layer_shell_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
class QSocketNotifier;

// One global the compositor advertises in its registry.
struct WaylandGlobal {
    uint32_t name = 0;
    QByteArray interface;
    uint32_t version = 0;
};

// A wl_output as the compositor describes it; complete once `done` is true.
struct WaylandOutput {
    uint32_t globalName = 0;
    wl_output *output = nullptr;
    QString name;      // "HEADLESS-1", "DP-1" (wl_output v4 or xdg-output); empty from older compositors
    QPoint position;   // wl_output's; some compositors always send 0,0
    QRect logical;     // in the compositor's logical space (xdg-output); invalid when not offered
    QSize modeSize;    // current mode, in device pixels
    int32_t scale = 1; // integer buffer scale
    int32_t transform = 0;
    bool done = false;
};

// Restova's own libwayland-client connection, dispatched from Qt's event loop. There is one per
// process (shared()); every Wayland client in the program binds its globals here.
class WaylandConnection final : public QObject {
    Q_OBJECT
public:
    // The process's connection to $WAYLAND_DISPLAY, made on the first call; null when there is no
    // Wayland compositor to reach. A lost connection stays lost (check isConnected()).
    static std::shared_ptr<WaylandConnection> shared();
    // A connection of its own to `socketName` (a name under $XDG_RUNTIME_DIR or an absolute path;
    // empty: $WAYLAND_DISPLAY); null when it fails. For tests and benchmarks.
    static std::unique_ptr<WaylandConnection> connectTo(const QByteArray &socketName);
    ~WaylandConnection() override;
    // The interfaces the compositor at $WAYLAND_DISPLAY advertises, asked over a short connection that
    // needs no Qt application; nothing when there is no compositor to ask.
    static std::optional<std::vector<QByteArray>> advertisedInterfaces();

    wl_display *display() const { return connection; }
    bool isConnected() const { return connection != nullptr && !broken; }

    // Registry queries, as advertised now.
    bool hasGlobal(const char *interfaceName) const;
    uint32_t globalVersion(const char *interfaceName) const; // 0 when absent
    const std::vector<WaylandGlobal> &globals() const { return advertised; }

    // Binds the first global of `interface` at min(advertised, maxVersion); null when absent.
    // The caller owns the proxy and destroys it with its own destructor request.
    void *bind(const wl_interface *interface, uint32_t maxVersion);
    template <class Proxy> Proxy *bind(const wl_interface *interface, uint32_t maxVersion) {
        return static_cast<Proxy *>(bind(interface, maxVersion));
    }
    // Binds one specific global (from globals()); null when it is gone or has another interface.
    void *bindGlobal(uint32_t globalName, const wl_interface *interface, uint32_t maxVersion);

    // Globals bound once by the connection itself and shared; null when not offered.
    wl_compositor *compositor() const { return compositorProxy; }
    wl_shm *shm() const { return shmProxy; }
    zwlr_layer_shell_v1 *layerShell() const { return layerShellProxy; }
    // Every wl_seat, bound (version up to 7) the first time this is asked; shared, do not destroy.
    const std::vector<wl_seat *> &seats();

    // Outputs whose description is complete, in the order the compositor announced them.
    std::vector<const WaylandOutput *> outputs() const;

    // Sends queued requests now (requests are also flushed after every dispatch).
    void flush();
    // Waits for the compositor to handle everything sent so far; false when the connection broke.
    bool roundtrip();

Q_SIGNALS:
    // An output appeared, changed (mode, scale, name) or went away.
    void outputsChanged();
    // A global was withdrawn; proxies bound to it should be destroyed.
    void globalRemoved(uint32_t globalName, const QByteArray &interface);
    // The compositor went away or a protocol error occurred; nothing more is dispatched.
    void disconnected();

private:
    struct OutputRecord {
        WaylandOutput info;
        WaylandConnection *owner = nullptr;
        zxdg_output_v1 *xdgOutput = nullptr;
        ~OutputRecord();
    };
    void describeOutput(OutputRecord &record);
    explicit WaylandConnection(wl_display *display);
    bool start();
    void readAndDispatch();
    void markBroken();
    void addOutput(uint32_t globalName, uint32_t version);

    wl_display *connection = nullptr;
    wl_registry *registry = nullptr;
    wl_compositor *compositorProxy = nullptr;
    wl_shm *shmProxy = nullptr;
    zwlr_layer_shell_v1 *layerShellProxy = nullptr;
    zxdg_output_manager_v1 *xdgOutputManager = nullptr;
    std::vector<WaylandGlobal> advertised;
    std::vector<std::unique_ptr<OutputRecord>> outputList;
    std::vector<wl_seat *> seatList;
    bool seatsBound = false;
    bool broken = false;
    QSocketNotifier *readNotifier = nullptr;

    friend struct WaylandConnectionEvents;
};
