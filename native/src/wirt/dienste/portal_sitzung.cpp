#include "wirt/dienste/portal_sitzung.hpp"

#include "basis/datei.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "basis/griff.hpp"
#include "sck.h"

namespace shim::portal {
namespace {

using Bus = basis::Griff<GDBusConnection, g_object_unref>;
using Kontext = basis::Griff<GMainContext, g_main_context_unref>;
using Wert = basis::Griff<GVariant, g_variant_unref>;
using Fehler = basis::Griff<GError, g_error_free>;
using FdListe = basis::Griff<GUnixFDList, g_object_unref>;
using Quelle = basis::Griff<GSource, g_source_unref>;

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPfad = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";

// Source types, cursor and persist modes of the ScreenCast portal; device types of RemoteDesktop.
constexpr std::uint32_t kMonitor = 1;
constexpr std::uint32_t kZeigerImBild = 2;
constexpr std::uint32_t kBisZurueckgenommen = 2;
constexpr std::uint32_t kTastaturUndZeiger = 3;

// The portal's answer codes in Response.
constexpr std::uint32_t kAntwortAbgelehnt = 1;
constexpr std::uint32_t kAntwortFehler = 2;
// How long, and how often, a refused CreateSession is asked again.
constexpr auto kErstellenNeuFrist = std::chrono::seconds(3);
constexpr auto kErstellenNeuAbstand = std::chrono::milliseconds(200);

// How long a step without a dialog may take.
constexpr auto kKurz = std::chrono::seconds(10);

std::atomic<unsigned> naechstes_zeichen{1};
// When the dialog's wait ends (steady clock, ms), while a Start waits on the user; 0 otherwise.
std::atomic<std::int64_t> dialog_bis_ms{0};
// While a Start waits on a desktop that shows no dialog, only a notification.
std::atomic<bool> nur_benachrichtigung{false};

// Open sessions the desktop approved (Start answered 0), and Start requests waiting for its answer.
std::atomic<int> erteilte_sitzungen{0};
std::atomic<int> wartende_starts{0};

// One Start waiting for the desktop's answer, counted for as long as it lasts.
class StartWartet {
 public:
  StartWartet() { ++wartende_starts; }
  ~StartWartet() { --wartende_starts; }
  StartWartet(const StartWartet&) = delete;
  StartWartet& operator=(const StartWartet&) = delete;
};

// The Start requests waiting on the desktop's dialog now: dialog_abbrechen() ends their waits.
std::mutex offene_dialoge_sperre;
std::vector<GCancellable*> offene_dialoge;

// One dialog wait, known to dialog_abbrechen() for as long as it lasts.
class OffenerDialog {
 public:
  OffenerDialog() {
    std::lock_guard l(offene_dialoge_sperre);
    offene_dialoge.push_back(abbruch_.get());
  }
  ~OffenerDialog() {
    std::lock_guard l(offene_dialoge_sperre);
    std::erase(offene_dialoge, abbruch_.get());
  }
  OffenerDialog(const OffenerDialog&) = delete;
  OffenerDialog& operator=(const OffenerDialog&) = delete;
  GCancellable* abbruch() const { return abbruch_.get(); }

 private:
  basis::Griff<GCancellable, g_object_unref> abbruch_{g_cancellable_new()};
};

// The dialog's parent window, as the application last named it.
std::mutex elternfenster_sperre;
std::string elternfenster;

std::string elternfenster_holen() {
  std::lock_guard l(elternfenster_sperre);
  return elternfenster;
}

std::int64_t jetzt_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The caller's main context, thread-default for a scope: the private connection's signals are
// handled there.
class ImKontext {
 public:
  explicit ImKontext(GMainContext* k) : k_(k) { g_main_context_push_thread_default(k_); }
  ~ImKontext() { g_main_context_pop_thread_default(k_); }
  ImKontext(const ImKontext&) = delete;
  ImKontext& operator=(const ImKontext&) = delete;

 private:
  GMainContext* k_;
};

// Whether the desktop portal knows this process by an app id: from a Flatpak or Snap sandbox, or
// from the systemd unit its cgroup names (app-….scope or app-….service, as a desktop's launcher
// starts programs).
bool hat_app_id() {
  if (std::filesystem::exists("/.flatpak-info")) return true;
  std::ifstream ein("/proc/self/cgroup");
  std::string zeile, letzte;
  while (std::getline(ein, zeile)) letzte = zeile;
  const auto einheit = letzte.substr(letzte.find_last_of('/') + 1);
  return einheit.starts_with("app-") || einheit.starts_with("snap.");
}

// KDE Plasma's portal shows its "Remote control requested" dialog only to a program with an app
// id; every other caller gets the share at once, with a notification.
bool zeigt_nur_benachrichtigung() {
  const char* d = std::getenv("XDG_CURRENT_DESKTOP");
  return d != nullptr && std::string_view(d).find("KDE") != std::string_view::npos && !hat_app_id();
}

}  // namespace

// The open session: a private bus connection and the session's object; Close is sent to it when it
// goes, without waiting for the answer: a session the desktop closed already (the user stopped
// sharing) may answer late or never. The connection is closed then too: the portal closes every
// session of a connection that went, also one whose creation was still under way.
struct Sitzung {
  Kontext kontext{g_main_context_new()};
  Bus bus;
  std::string pfad;
  bool mit_freigabe = false;  // SelectSources carried a stored approval: Start shows no dialog
  bool fern = false;          // a RemoteDesktop session (input and picture), else a ScreenCast one
  bool erteilt = false;       // the desktop approved it (counted in erteilte_sitzungen)
  ~Sitzung() {
    if (erteilt) --erteilte_sitzungen;
    if (!bus) return;
    if (!pfad.empty()) {
      basis::Griff<GDBusMessage, g_object_unref> schliessen(
          g_dbus_message_new_method_call(kPortal, pfad.c_str(), "org.freedesktop.portal.Session", "Close"));
      g_dbus_message_set_flags(schliessen.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
      if (g_dbus_connection_send_message(bus.get(), schliessen.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr))
        g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
    }
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  }
};

namespace {

struct Antwort {
  std::uint32_t code = 2;
  Wert ergebnis;  // a{sv}
};

std::string fehlertext(const Fehler& f) { return f ? f->message : "unbekannt"; }

// One portal request: the method is called with a handle token that `parameter` puts into its
// options; the answer comes as the Response signal of the request object. None when the call failed
// (grund says why), no answer came within frist or `abbruch` (may be null) was cancelled.
std::optional<Antwort> anfragen(Sitzung& s, const char* schnittstelle, const char* methode,
                                const std::function<GVariant*(const char*)>& parameter, std::chrono::seconds frist,
                                std::string& grund, GCancellable* abbruch, bool* unbeantwortet = nullptr) {
  const std::string zeichen = "telvarin" + std::to_string(naechstes_zeichen.fetch_add(1));
  std::string absender = g_dbus_connection_get_unique_name(s.bus.get()) + 1;
  for (auto& c : absender)
    if (c == '.') c = '_';
  const std::string anfrage = std::string(kPfad) + "/request/" + absender + "/" + zeichen;
  std::optional<Antwort> antwort;
  ImKontext im(s.kontext.get());
  const auto rueckruf = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* p,
                           gpointer daten) {
    auto& a = *static_cast<std::optional<Antwort>*>(daten);
    Antwort neu;
    GVariant* ergebnis = nullptr;
    g_variant_get(p, "(u@a{sv})", &neu.code, &ergebnis);
    neu.ergebnis.reset(ergebnis);
    a = std::move(neu);
  };
  const guint abo = g_dbus_connection_signal_subscribe(s.bus.get(), kPortal, "org.freedesktop.portal.Request",
                                                       "Response", anfrage.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       rueckruf, &antwort, nullptr);
  GError* roh = nullptr;
  Wert r(g_dbus_connection_call_sync(s.bus.get(), kPortal, kPfad, schnittstelle, methode, parameter(zeichen.c_str()),
                                     nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, abbruch, &roh));
  Fehler f(roh);
  if (!r) {
    g_dbus_connection_signal_unsubscribe(s.bus.get(), abo);
    grund = std::string(methode) + ": " + fehlertext(f);
    return std::nullopt;
  }
  bool abgelaufen = false;
  Quelle uhr(g_timeout_source_new_seconds(static_cast<guint>(frist.count())));
  g_source_set_callback(
      uhr.get(),
      [](gpointer d) {
        *static_cast<bool*>(d) = true;
        return G_SOURCE_REMOVE;
      },
      &abgelaufen, nullptr);
  g_source_attach(uhr.get(), s.kontext.get());
  Quelle halt(abbruch != nullptr ? g_cancellable_source_new(abbruch) : nullptr);
  if (halt) {
    g_source_set_callback(halt.get(), G_SOURCE_FUNC(+[](GCancellable*, gpointer d) -> gboolean {
                            *static_cast<bool*>(d) = true;
                            return G_SOURCE_REMOVE;
                          }),
                          &abgelaufen, nullptr);
    g_source_attach(halt.get(), s.kontext.get());
  }
  while (!antwort && !abgelaufen) g_main_context_iteration(s.kontext.get(), TRUE);
  g_source_destroy(uhr.get());
  if (halt) g_source_destroy(halt.get());
  g_dbus_connection_signal_unsubscribe(s.bus.get(), abo);
  // Unanswered: the desktop's dialog is taken away, or it would stay and ask for nothing.
  if (!antwort) {
    GError* zu = nullptr;
    Wert(g_dbus_connection_call_sync(s.bus.get(), kPortal, anfrage.c_str(), "org.freedesktop.portal.Request", "Close",
                                     nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &zu));
    Fehler egal(zu);
  }
  if (!antwort && unbeantwortet != nullptr) *unbeantwortet = !g_cancellable_is_cancelled(abbruch);
  if (!antwort)
    grund = std::string(methode) + (g_cancellable_is_cancelled(abbruch)
                                        ? ": abgebrochen"
                                        : ": keine Antwort binnen " + std::to_string(frist.count()) + " s");
  return antwort;
}

GVariant* optionen(GVariantBuilder& b) { return g_variant_builder_end(&b); }

// Waits dauer; false when `abbruch` (may be null) was cancelled meanwhile.
bool warten_ausser_abbruch(std::chrono::milliseconds dauer, GCancellable* abbruch) {
  const auto ende = std::chrono::steady_clock::now() + dauer;
  while (std::chrono::steady_clock::now() < ende) {
    if (abbruch != nullptr && g_cancellable_is_cancelled(abbruch)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return abbruch == nullptr || !g_cancellable_is_cancelled(abbruch);
}

std::optional<std::string> freigabe_lesen() {
  const auto datei = freigabe_datei();
  if (datei.empty()) return std::nullopt;
  std::ifstream ein(datei);
  std::string token;
  if (!ein || !std::getline(ein, token) || token.empty()) return std::nullopt;
  return token;
}

// Written whole (basis::datei): a reader never sees half a token.
void freigabe_schreiben(const std::string& token) {
  const auto datei = freigabe_datei();
  if (datei.empty()) return;
  std::error_code fehler;
  std::filesystem::create_directories(std::filesystem::path(datei).parent_path(), fehler);
  (void)basis::datei::schreiben_0600(datei, token + "\n");
}

// What a session asks for: the monitor (ScreenCast, the pointer drawn into the picture, the approval
// kept), or input and the monitor in one RemoteDesktop session (one approval for both).
struct Wunsch {
  bool fern = false;
  std::uint32_t zeigerart = kZeigerImBild;  // ScreenCast cursor mode
  bool merken = true;                       // the approval is asked to be kept (and a kept one is offered)
};

// The private connection a session uses, or null with grund.
Bus verbinden(GMainContext* kontext, GCancellable* abbruch, std::string& grund) {
  GError* roh = nullptr;
  Bus bus;
  {
    ImKontext im(kontext);
    gchar* adresse = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, abbruch, &roh);
    if (adresse != nullptr) {
      bus.reset(g_dbus_connection_new_for_address_sync(
          adresse,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, abbruch, &roh));
      g_free(adresse);
    }
  }
  if (!bus) {
    Fehler fe(roh);
    grund = "Sitzungsbus: " + fehlertext(fe);
  }
  return bus;
}

// A request whose answer only says whether it went through: false with grund otherwise.
bool schritt(Sitzung& s, const char* schnittstelle, const char* methode,
             const std::function<void(GVariantBuilder&)>& zusatz, GCancellable* abbruch, std::string& grund) {
  auto antwort = anfragen(
      s, schnittstelle, methode,
      [&](const char* zeichen) {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(zeichen));
        zusatz(b);
        return g_variant_new("(o@a{sv})", s.pfad.c_str(), optionen(b));
      },
      kKurz, grund, abbruch);
  if (antwort && antwort->code != 0) grund = std::string(methode) + ": Antwort " + std::to_string(antwort->code);
  return antwort && antwort->code == 0;
}

// A private connection and a session on it with the monitor chosen (CreateSession, for input
// SelectDevices, SelectSources; the stored approval with them): the session, or null with grund.
// `abbruch` (may be null) ends the waits early.
std::shared_ptr<Sitzung> oeffnen(const Wunsch& w, GCancellable* abbruch, std::string& grund) {
  auto s = std::make_shared<Sitzung>();
  s->fern = w.fern;
  s->bus = verbinden(s->kontext.get(), abbruch, grund);
  if (!s->bus) return nullptr;
  const auto erstellen = [&] {
    const std::string sitzungszeichen = "telvarin" + std::to_string(naechstes_zeichen.fetch_add(1));
    return anfragen(
        *s, w.fern ? kRemoteDesktop : kScreenCast, "CreateSession",
        [&](const char* zeichen) {
          GVariantBuilder b;
          g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
          g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(zeichen));
          g_variant_builder_add(&b, "{sv}", "session_handle_token", g_variant_new_string(sitzungszeichen.c_str()));
          return g_variant_new("(@a{sv})", optionen(b));
        },
        kKurz, grund, abbruch);
  };
  // Just after a session's unanswered dialog was taken away (by this process or one before it),
  // GNOME's portal back-end refuses new sessions for a moment (answer 2, no dialog): the next caller
  // would be told that the portal is unreachable. Asked again for a while; a refusal that lasts
  // (a desktop that does not allow the session) is reported as before, that much later.
  const auto bis = std::chrono::steady_clock::now() + kErstellenNeuFrist;
  auto erstellt = erstellen();
  int versuche = 1;
  while (erstellt && erstellt->code == kAntwortFehler && std::chrono::steady_clock::now() < bis &&
         warten_ausser_abbruch(kErstellenNeuAbstand, abbruch)) {
    erstellt = erstellen();
    ++versuche;
  }
  if (versuche > 1)
    std::fprintf(stderr, "[sck] CreateSession: %d Versuche, zuletzt Antwort %d\n", versuche,
                 erstellt ? static_cast<int>(erstellt->code) : -1);
  if (!erstellt) return nullptr;
  const gchar* pfad = nullptr;
  if (erstellt->code != 0 || !g_variant_lookup(erstellt->ergebnis.get(), "session_handle", "&s", &pfad)) {
    grund = "CreateSession: Antwort " + std::to_string(erstellt->code);
    return nullptr;
  }
  s->pfad = pfad;

  const auto gespeichert = w.merken ? freigabe_lesen() : std::nullopt;
  s->mit_freigabe = gespeichert.has_value();
  // The approval goes with the devices in a RemoteDesktop session (the portal refuses to keep the
  // screencast of one on its own), else with the sources.
  const auto merken = [&](GVariantBuilder& b) {
    if (!w.merken) return;
    g_variant_builder_add(&b, "{sv}", "persist_mode", g_variant_new_uint32(kBisZurueckgenommen));
    if (gespeichert) g_variant_builder_add(&b, "{sv}", "restore_token", g_variant_new_string(gespeichert->c_str()));
  };
  if (w.fern && !schritt(
                    *s, kRemoteDesktop, "SelectDevices",
                    [&](GVariantBuilder& b) {
                      g_variant_builder_add(&b, "{sv}", "types", g_variant_new_uint32(kTastaturUndZeiger));
                      merken(b);
                    },
                    abbruch, grund))
    return nullptr;
  if (!schritt(
          *s, kScreenCast, "SelectSources",
          [&](GVariantBuilder& b) {
            g_variant_builder_add(&b, "{sv}", "types", g_variant_new_uint32(kMonitor));
            g_variant_builder_add(&b, "{sv}", "multiple", g_variant_new_boolean(FALSE));
            g_variant_builder_add(&b, "{sv}", "cursor_mode", g_variant_new_uint32(w.zeigerart));
            if (!w.fern) merken(b);
          },
          abbruch, grund))
    return nullptr;
  return s;
}

// Start on a session oeffnen gave (the dialog, when there is no stored approval), then the stream
// and the PipeWire remote. `abbruch` (may be null) ends the dialog's wait as dialog_abbrechen() does.
Freigabe teilen(std::shared_ptr<Sitzung> s, int dialog_frist_s, GCancellable* abbruch) {
  Freigabe f;
  GError* roh = nullptr;
  bool unbeantwortet = false;
  // Without a stored approval the desktop asks its user now: how long it may take is told. KDE
  // Plasma asks only a program with an app id; any other gets its share with a notification.
  const bool ohne_dialog = !s->mit_freigabe && s->fern && zeigt_nur_benachrichtigung();
  if (ohne_dialog)
    nur_benachrichtigung.store(true);
  else if (!s->mit_freigabe)
    dialog_bis_ms.store(jetzt_ms() + std::int64_t{dialog_frist_s} * 1000);
  const auto eltern = elternfenster_holen();
  const OffenerDialog dialog;
  const auto weitergabe = abbruch != nullptr
                              ? g_cancellable_connect(abbruch, G_CALLBACK(+[](GCancellable*, gpointer d) {
                                                        g_cancellable_cancel(static_cast<GCancellable*>(d));
                                                      }),
                                                      dialog.abbruch(), nullptr)
                              : 0;
  // Until the answer and what follows it stand, input waits (dropped, not kept).
  const StartWartet wartet;
  auto gestartet = anfragen(
      *s, s->fern ? kRemoteDesktop : kScreenCast, "Start",
      [&](const char* zeichen) {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(zeichen));
        return g_variant_new("(os@a{sv})", s->pfad.c_str(), eltern.c_str(), optionen(b));
      },
      std::chrono::seconds(dialog_frist_s), f.grund, dialog.abbruch(), &unbeantwortet);
  dialog_bis_ms.store(0);
  nur_benachrichtigung.store(false);
  if (weitergabe != 0) g_cancellable_disconnect(abbruch, weitergabe);
  if (!gestartet) {
    if (unbeantwortet) f.ausgang = Ausgang::Unbeantwortet;
    return f;
  }
  if (gestartet->code != 0) {
    f.ausgang = gestartet->code == kAntwortAbgelehnt ? Ausgang::Abgelehnt : Ausgang::Unerreichbar;
    f.grund = gestartet->code == kAntwortAbgelehnt ? "Freigabe abgelehnt"
                                                   : "Start: Antwort " + std::to_string(gestartet->code);
    return f;
  }
  GVariant* stroeme_roh = g_variant_lookup_value(gestartet->ergebnis.get(), "streams", G_VARIANT_TYPE("a(ua{sv})"));
  Wert stroeme(stroeme_roh);
  if (!stroeme || g_variant_n_children(stroeme.get()) < 1) {
    f.grund = "Start: kein Bildstrom";
    return f;
  }
  GVariant* eigenschaften_roh = nullptr;
  g_variant_get_child(stroeme.get(), 0, "(u@a{sv})", &f.knoten, &eigenschaften_roh);
  Wert eigenschaften(eigenschaften_roh);
  g_variant_lookup(eigenschaften.get(), "position", "(ii)", &f.x, &f.y);
  g_variant_lookup(eigenschaften.get(), "size", "(ii)", &f.w, &f.h);
  const gchar* token = nullptr;
  if (g_variant_lookup(gestartet->ergebnis.get(), "restore_token", "&s", &token) && token != nullptr)
    freigabe_schreiben(token);
  if (s->fern) g_variant_lookup(gestartet->ergebnis.get(), "devices", "u", &f.geraete);

  GUnixFDList* liste_roh = nullptr;
  {
    ImKontext im(s->kontext.get());
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    Wert r(g_dbus_connection_call_with_unix_fd_list_sync(
        s->bus.get(), kPortal, kPfad, kScreenCast, "OpenPipeWireRemote",
        g_variant_new("(o@a{sv})", s->pfad.c_str(), optionen(b)), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 10000,
        nullptr, &liste_roh, nullptr, &roh));
    FdListe liste(liste_roh);
    Fehler fe(roh);
    roh = nullptr;
    if (!r || !liste) {
      f.grund = "OpenPipeWireRemote: " + fehlertext(fe);
      return f;
    }
    gint32 index = -1;
    g_variant_get(r.get(), "(h)", &index);
    // A duplicate of the list's descriptor: the list closes its own.
    f.fd.reset(basis::FdNummer(g_unix_fd_list_get(liste.get(), index, &roh)));
    Fehler fe2(roh);
    if (!f.fd) {
      f.grund = "OpenPipeWireRemote: " + fehlertext(fe2);
      return f;
    }
  }
  f.ausgang = Ausgang::Freigegeben;
  s->erteilt = true;
  ++erteilte_sitzungen;
  if (s->fern) f.fern = s;
  f.sitzung = std::move(s);
  return f;
}

}  // namespace

std::string freigabe_datei() {
  std::string basis;
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c != nullptr && *c == '/')
    basis = c;
  else if (const char* h = std::getenv("HOME"); h != nullptr && *h == '/')
    basis = std::string(h) + "/.config";
  return basis.empty() ? std::string() : basis + "/Telvarin/bildschirmfreigabe";
}

int dialog_frist() {
  if (const char* w = std::getenv("TELVARIN_FREIGABE_FRIST_S"); w != nullptr) {
    char* ende = nullptr;
    const long s = std::strtol(w, &ende, 10);
    if (ende != w && *ende == '\0' && s >= 1 && s <= 600) return static_cast<int>(s);
  }
  return 120;
}

std::int32_t fehlercode(Ausgang a) {
  return a == Ausgang::Abgelehnt ? SCK_ERR_REFUSED : a == Ausgang::Unbeantwortet ? SCK_ERR_UNANSWERED : SCK_ERR_CONTENT;
}

void elternfenster_setzen(std::string fenster) {
  std::lock_guard l(elternfenster_sperre);
  elternfenster = std::move(fenster);
}

int dialog_wartet_noch_s() {
  if (nur_benachrichtigung.load()) return kNurBenachrichtigung;
  const auto bis = dialog_bis_ms.load();
  if (bis == 0) return -1;
  return static_cast<int>(std::max<std::int64_t>(0, (bis - jetzt_ms() + 999) / 1000));
}

bool freigabe_steht() { return wartende_starts.load() == 0 && erteilte_sitzungen.load() > 0; }

void dialog_abbrechen() {
  std::lock_guard l(offene_dialoge_sperre);
  for (GCancellable* c : offene_dialoge) g_cancellable_cancel(c);
}

struct Abbruch::Innen {
  basis::Griff<GCancellable, g_object_unref> c{g_cancellable_new()};
};

Abbruch::Abbruch() : innen_(std::make_unique<Innen>()) {}
Abbruch::~Abbruch() = default;
void Abbruch::ausloesen() { g_cancellable_cancel(innen_->c.get()); }

Freigabe bildschirm_anfragen(int dialog_frist_s, const Abbruch* abbruch) {
  Freigabe f;
  GCancellable* c = abbruch != nullptr ? abbruch->innen().c.get() : nullptr;
  auto s = oeffnen(Wunsch{}, c, f.grund);
  if (!s) return f;
  return teilen(std::move(s), dialog_frist_s, c);
}

Freigabe fernsteuerung_anfragen(int dialog_frist_s, std::uint32_t zeigerart, bool merken) {
  Freigabe f;
  auto s = oeffnen(Wunsch{.fern = true, .zeigerart = zeigerart, .merken = merken}, nullptr, f.grund);
  if (!s) return f;
  return teilen(std::move(s), dialog_frist_s, nullptr);
}

Angebot angebot() {
  Angebot a;
  Kontext kontext(g_main_context_new());
  std::string grund;
  auto bus = verbinden(kontext.get(), nullptr, grund);
  if (!bus) return a;
  const auto lesen = [&](const char* schnittstelle, const char* name) -> std::uint32_t {
    Wert r(g_dbus_connection_call_sync(bus.get(), kPortal, kPfad, "org.freedesktop.DBus.Properties", "Get",
                                       g_variant_new("(ss)", schnittstelle, name), G_VARIANT_TYPE("(v)"),
                                       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    if (!r) return 0;
    Wert v;
    {
      GVariant* roh = nullptr;
      g_variant_get(r.get(), "(v)", &roh);
      v.reset(roh);
    }
    return g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(v.get()) : 0;
  };
  a.bildschirm_version = lesen(kScreenCast, "version");
  a.zeigerarten = lesen(kScreenCast, "AvailableCursorModes");
  a.fern_version = lesen(kRemoteDesktop, "version");
  a.geraete = lesen(kRemoteDesktop, "AvailableDeviceTypes");
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  return a;
}

namespace {

// A Notify call of the RemoteDesktop portal on the session: (o a{sv} …) with no options.
bool melden(Sitzung& s, const char* methode, GVariant* rest) {
  Wert eigen(g_variant_ref_sink(rest));
  const gsize n = g_variant_n_children(eigen.get());
  std::vector<GVariant*> teile{g_variant_new_object_path(s.pfad.c_str()),
                               g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)};
  for (gsize i = 0; i < n; ++i) teile.push_back(g_variant_get_child_value(eigen.get(), i));
  GError* roh = nullptr;
  Wert r(g_dbus_connection_call_sync(s.bus.get(), kPortal, kPfad, kRemoteDesktop, methode,
                                     g_variant_new_tuple(teile.data(), teile.size()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                     5000, nullptr, &roh));
  for (gsize i = 2; i < teile.size(); ++i) g_variant_unref(teile[i]);
  Fehler f(roh);
  if (!r) std::fprintf(stderr, "[inp] Portal: %s: %s\n", methode, fehlertext(f).c_str());
  return static_cast<bool>(r);
}

}  // namespace

bool zeiger_nach(Sitzung& s, std::uint32_t strom, double x, double y) {
  return melden(s, "NotifyPointerMotionAbsolute", g_variant_new("(udd)", strom, x, y));
}
bool knopf(Sitzung& s, std::int32_t evdev, bool runter) {
  return melden(s, "NotifyPointerButton", g_variant_new("(iu)", evdev, runter ? 1u : 0u));
}
bool rad_stufen(Sitzung& s, std::uint32_t achse, std::int32_t stufen) {
  return melden(s, "NotifyPointerAxisDiscrete", g_variant_new("(ui)", achse, stufen));
}
bool taste_code(Sitzung& s, std::int32_t evdev, bool runter) {
  return melden(s, "NotifyKeyboardKeycode", g_variant_new("(iu)", evdev, runter ? 1u : 0u));
}
bool taste_sym(Sitzung& s, std::int32_t keysym, bool runter) {
  return melden(s, "NotifyKeyboardKeysym", g_variant_new("(iu)", keysym, runter ? 1u : 0u));
}

Vorlauf::Vorlauf() : faden_([this] { sitzung_ = oeffnen(Wunsch{}, abbruch_.innen().c.get(), grund_); }) {}

Vorlauf::~Vorlauf() { abbruch_.ausloesen(); }

Freigabe Vorlauf::freigeben(int dialog_frist_s) {
  if (faden_.joinable()) faden_.join();
  if (!sitzung_) {
    std::fprintf(stderr, "[sck] Bildschirmfreigabe nicht vorbereitet (%s): von vorn\n", grund_.c_str());
    return bildschirm_anfragen(dialog_frist_s);
  }
  return teilen(std::move(sitzung_), dialog_frist_s, nullptr);
}

}  // namespace shim::portal
