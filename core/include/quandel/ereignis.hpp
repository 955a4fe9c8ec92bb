#pragma once
// Everything a session tells the application leaves the core through one shared interface,
// callable from any thread at any time. The C interface implements it; NurStdout drops all.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quandel::ereignis {

// Session states; the same numbers on both sides of the C interface.
enum class Zustand : std::int32_t {
  leer = 0,
  signaling = 1,
  wartet = 2,
  prueft_zugang = 3,
  verbunden = 4,
  bild_laeuft = 5,
  getrennt = 6,
  abgewiesen = 7,
  gesperrt = 8,
  // The path went quiet; the session, its admission and its channels wait for it to come back.
  // Its return is told by "verbunden" again.
  unterbrochen = 9,
};

std::string_view zustand_name(Zustand z);

namespace datei {
struct Beginnt {
  std::string name;
  std::uint64_t gesamt = 0;
};
struct Fortschritt {
  std::string name;
  std::uint64_t bisher = 0;
  std::uint64_t gesamt = 0;
};
struct Empfangen {
  std::string name;
  std::string sha8;
  std::string zielname;
  std::uint64_t bytes = 0;
};
struct Gesendet {
  std::string name;
  std::uint64_t bytes = 0;
  double mbit_s = 0;
};
// A refused or failed transfer, either direction; name empty where none is known yet.
struct Abgelehnt {
  std::string grund;
  std::string name;
};
}  // namespace datei

using DateiEreignis =
    std::variant<datei::Beginnt, datei::Fortschritt, datei::Empfangen, datei::Gesendet, datei::Abgelehnt>;

class Ereignisse {
 public:
  virtual ~Ereignisse() = default;
  virtual void zeile(std::string_view zeile) = 0;
  virtual void zustand(Zustand z) = 0;
  virtual void sicherheit(std::string_view kurzcode, std::string_view fingerprint, bool bekannt, bool geaendert) = 0;
  virtual void einmalcode(std::string_view code) = 0;
  virtual void geometrie(std::int32_t breite, std::int32_t hoehe) = 0;
  virtual void weg(std::string_view weg, bool relay) = 0;
  virtual void zwischenablage(std::int32_t richtung, std::int32_t laenge, std::optional<std::string_view> grund) = 0;
  virtual void datei(DateiEreignis e) = 0;
  virtual void fehler(std::string_view code, std::string_view meldung) = 0;
  virtual void gesperrt_fuer(std::uint64_t sekunden) = 0;
  // The relay refused this side's own number ("id_belegt") because it is bound to another device
  // key, and said in how many seconds it lets the number go unless that key uses it again; from a
  // relay that does not say, the refusal comes as fehler.
  virtual void nummer_gebunden(std::string_view meldung, std::uint64_t frei_in_s) = 0;
  virtual void freigabe_fehlt(std::int32_t freigabe, std::string_view hinweis) = 0;
  virtual void klingel(std::string_view von, std::string_view zugang) = 0;
};

using EreignissePtr = std::shared_ptr<Ereignisse>;

// Drops every event; for runs of the core without an application.
class NurStdout : public Ereignisse {
 public:
  void zeile(std::string_view) override {}
  void zustand(Zustand) override {}
  void sicherheit(std::string_view, std::string_view, bool, bool) override {}
  void einmalcode(std::string_view) override {}
  void geometrie(std::int32_t, std::int32_t) override {}
  void weg(std::string_view, bool) override {}
  void zwischenablage(std::int32_t, std::int32_t, std::optional<std::string_view>) override {}
  void datei(DateiEreignis) override {}
  void fehler(std::string_view, std::string_view) override {}
  void gesperrt_fuer(std::uint64_t) override {}
  void nummer_gebunden(std::string_view, std::uint64_t) override {}
  void freigabe_fehlt(std::int32_t, std::string_view) override {}
  void klingel(std::string_view, std::string_view) override {}
};

inline EreignissePtr nur_stdout() { return std::make_shared<NurStdout>(); }

}  // namespace quandel::ereignis
