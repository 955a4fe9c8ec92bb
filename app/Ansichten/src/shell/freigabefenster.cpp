/*
 * Gives a window a name that another process can use to refer to it, and keeps that name up to
 * date. A Freigabefenster hangs on the window as a child, watches its show and hide events and
 * passes the current name, or an empty string for none, to the callback. On X11 the name is the
 * window id; on Wayland it comes from an export that export_ must keep alive for as long as the
 * name is to hold.
 */
#include "ansichten/freigabefenster.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include "xdg-foreign-unstable-v1-client.h"
#include "xdg-foreign-unstable-v2-client.h"

#include <cstring>
#include <string>

namespace telvarin::ansichten {

namespace {

// One window's export on a queue of its own beside Qt's (Qt dispatches its queue on its own
// thread): the handle holds while the export lives. GNOME's mutter offers only version 1, KWin 2.
class WaylandExport {
 public:
  // Needs two round trips: the first collects the exporters on offer, the second fetches the
  // handle. Without a queue, an exporter or a handle the result is null, and the destructor clears
  // up whatever had been created.
  static std::shared_ptr<WaylandExport> machen(wl_display* anzeige, wl_surface* flaeche) {
    auto e = std::make_shared<WaylandExport>(anzeige);
    if (!e->schlange_) return nullptr;
    // The queue is set on a wrapper so that the registry belongs to it from birth. Assigning it
    // afterwards would leave a gap in which events could land on the default queue. Objects
    // created from the registry inherit its queue.
    auto* huelle = static_cast<wl_display*>(wl_proxy_create_wrapper(anzeige));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(huelle), e->schlange_);
    wl_registry* register_ = wl_display_get_registry(huelle);
    wl_proxy_wrapper_destroy(huelle);
    // Static because libwayland keeps only the pointer to the listener, which must outlive the
    // proxy. The same holds for the two handle listeners below.
    static const wl_registry_listener hoerer{
        .global =
            [](void* daten, wl_registry* r, std::uint32_t name, const char* schnittstelle, std::uint32_t) {
              auto* selbst = static_cast<WaylandExport*>(daten);
              if (std::strcmp(schnittstelle, zxdg_exporter_v2_interface.name) == 0)
                selbst->exporteur2_ =
                    static_cast<zxdg_exporter_v2*>(wl_registry_bind(r, name, &zxdg_exporter_v2_interface, 1));
              else if (std::strcmp(schnittstelle, zxdg_exporter_v1_interface.name) == 0)
                selbst->exporteur1_ =
                    static_cast<zxdg_exporter_v1*>(wl_registry_bind(r, name, &zxdg_exporter_v1_interface, 1));
            },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(register_, &hoerer, e.get());
    wl_display_roundtrip_queue(anzeige, e->schlange_);
    wl_registry_destroy(register_);
    // Version 2 wins where both are offered, so at most one of the two exports exists.
    if (e->exporteur2_ != nullptr) {
      e->exportiert2_ = zxdg_exporter_v2_export_toplevel(e->exporteur2_, flaeche);
      static const zxdg_exported_v2_listener h2{.handle = [](void* daten, zxdg_exported_v2*, const char* kennung) {
        static_cast<WaylandExport*>(daten)->kennung_ = kennung;
      }};
      zxdg_exported_v2_add_listener(e->exportiert2_, &h2, e.get());
    } else if (e->exporteur1_ != nullptr) {
      e->exportiert1_ = zxdg_exporter_v1_export(e->exporteur1_, flaeche);
      static const zxdg_exported_v1_listener h1{.handle = [](void* daten, zxdg_exported_v1*, const char* kennung) {
        static_cast<WaylandExport*>(daten)->kennung_ = kennung;
      }};
      zxdg_exported_v1_add_listener(e->exportiert1_, &h1, e.get());
    } else {
      return nullptr;
    }
    wl_display_roundtrip_queue(anzeige, e->schlange_);
    return e->kennung_.empty() ? nullptr : e;
  }

  explicit WaylandExport(wl_display* anzeige) : anzeige_(anzeige), schlange_(wl_display_create_queue(anzeige)) {}
  ~WaylandExport() {
    // Exports go before their exporters, and the queue goes last because the proxies are attached
    // to it.
    if (exportiert2_ != nullptr) zxdg_exported_v2_destroy(exportiert2_);
    if (exportiert1_ != nullptr) zxdg_exported_v1_destroy(exportiert1_);
    if (exporteur2_ != nullptr) zxdg_exporter_v2_destroy(exporteur2_);
    if (exporteur1_ != nullptr) zxdg_exporter_v1_destroy(exporteur1_);
    // The destroy requests are on their way once flushed; nothing is left on the queue to dispatch.
    wl_display_flush(anzeige_);
    if (schlange_ != nullptr) wl_event_queue_destroy(schlange_);
  }
  // The listeners hold the raw address of this object, so a copy would share the same proxies and
  // destroy them twice.
  WaylandExport(const WaylandExport&) = delete;
  WaylandExport& operator=(const WaylandExport&) = delete;

  const std::string& kennung() const { return kennung_; }

 private:
  wl_display* anzeige_;
  wl_event_queue* schlange_;
  zxdg_exporter_v2* exporteur2_ = nullptr;
  zxdg_exporter_v1* exporteur1_ = nullptr;
  zxdg_exported_v2* exportiert2_ = nullptr;
  zxdg_exported_v1* exportiert1_ = nullptr;
  // Empty until the compositor's handle event arrives; machen() takes an empty value as failure.
  std::string kennung_;
};

}  // namespace

// Releases the previous export first, so an old name ends even when no new one comes about. An
// empty result means no native window yet, another platform or missing Wayland resources.
QString Freigabefenster::benennen(QWidget* fenster, std::shared_ptr<void>& halter) {
  halter.reset();
  QWindow* w = fenster != nullptr ? fenster->windowHandle() : nullptr;
  if (w == nullptr) return {};
  const QString plattform = QGuiApplication::platformName();
  // The id is written in hexadecimal without a prefix: 60817415 gives "x11:3a00007". Nothing has
  // to be kept alive for it, so halter stays empty.
  if (plattform == QLatin1String("xcb")) return QStringLiteral("x11:") + QString::number(w->winId(), 16);
  if (!plattform.startsWith(QLatin1String("wayland"))) return {};
  auto* eigen = QGuiApplication::platformNativeInterface();
  auto* anzeige = static_cast<wl_display*>(eigen->nativeResourceForIntegration("wl_display"));
  auto* flaeche = static_cast<wl_surface*>(eigen->nativeResourceForWindow("surface", w));
  if (anzeige == nullptr || flaeche == nullptr) return {};
  auto e = WaylandExport::machen(anzeige, flaeche);
  if (!e) return {};
  const QString kennung = QStringLiteral("wayland:") + QString::fromStdString(e->kennung());
  // The shared_ptr<void> still runs the destructor of WaylandExport, so the holder can end the
  // export without knowing its type.
  halter = std::move(e);
  return kennung;
}

Freigabefenster::Freigabefenster(QWidget* fenster, std::function<void(const QString&)> melden)
    : QObject(fenster), melden_(std::move(melden)) {
  fenster->installEventFilter(this);
  // A window that is already visible sends no further show event for now, so it is named at once.
  // The callback is called unchecked here and must not be empty.
  if (fenster->isVisible()) melden_(benennen(fenster, export_));
}

// Follows a window at most once: a second call leaves the first callback in place and drops the
// new one. Only direct children are searched, so a follower on a nested widget does not count.
void Freigabefenster::folgen(QWidget* fenster, std::function<void(const QString&)> melden) {
  if (fenster == nullptr || fenster->findChild<Freigabefenster*>(QString(), Qt::FindDirectChildrenOnly) != nullptr)
    return;
  new Freigabefenster(fenster, std::move(melden));  // the window owns it
}

bool Freigabefenster::eventFilter(QObject* objekt, QEvent* ereignis) {
  // A hidden window loses its role on Wayland, and the handle with it: named anew at each show,
  // once the show is complete (the show event comes before the window has its role, and exporting a
  // surface without one is a protocol error that ends the connection).
  if (objekt == parent() && ereignis->type() == QEvent::Show) {
    // The window may be hidden again before the queued call runs, hence the second look at
    // isVisible(). With this as context, the call is dropped if the follower is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
          auto* fenster = static_cast<QWidget*>(parent());
          if (fenster->isVisible()) melden_(benennen(fenster, export_));
        },
        Qt::QueuedConnection);
  } else if (objekt == parent() && ereignis->type() == QEvent::Hide) {
    // Withdraws the name before the export ends, so the receiver hears of it while the handle
    // still holds.
    melden_(QString());
    export_.reset();
  }
  // Only watches: the window receives each event as usual.
  return false;
}

}  // namespace telvarin::ansichten
