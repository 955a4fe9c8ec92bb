#pragma once
// The core behind the C interface of libquandel. It turns the session configuration into the C
// connection record, owns the session handle, and hands every event the core raises (on whatever
// thread) to the thread that made the bridge, one queued call per event, in the order raised. The
// viewer's picture comes from the core's display (quandel_bild_*) lent with its news: the newest
// one reaches the surface on that thread with one queued call at a time, however many came
// meanwhile, and the ones it replaced go back at once.

#include "kern/werte.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

struct QuandelSitzung;
struct QuandelEreignis;
class QObject;

namespace telvarin::kern {

class QuandelKernEcht final : public Kernanbindung {
 public:
  // Once per process, on the main thread, before the first bridge is made.
  static void kernStarten();
  // The desktop a host shares instead of the session's (quandel_wirt_waehlen): before kernStarten.
  static int wirtWaehlen(const char* name);
  // The window the desktop's sharing dialog is shown over (quandel_freigabe_fenster); "" none.
  static void freigabeFensterSetzen(const QString& fenster);

  QuandelKernEcht();
  // Ends a running session, so that no event reaches a target after the bridge is gone.
  ~QuandelKernEcht() override;
  QuandelKernEcht(const QuandelKernEcht&) = delete;
  QuandelKernEcht& operator=(const QuandelKernEcht&) = delete;

  // The identification text, also for screens that name the real core without one at hand.
  static constexpr char kennungstext[] = "libquandel";
  QString kennung() const override { return QString::fromLatin1(kennungstext); }
  bool liefertBild() const override { return true; }
  void viewerVorbereiten() override;
  void verbinden(const Sitzungskonfiguration& konfiguration, Ereignisziel ereignis) override;
  void anzeigeSetzen(Anzeigeflaeche* flaeche) override;
  void anzeigeLoesen() override;
  void bildflaecheMelden(QSize pixel) override;
  void trennen() override;
  void eingabe(const Eingabe& e) override;
  std::vector<Probefall> probefaelle() const override { return {}; }
  void probe(Probefall, Ereignisziel) override {}
  bool dateiSenden(const QUrl& datei) override;
  void zwischenablageSetzen(bool an) override;
  Zugangsdateiergebnis zugangsdateiSchreiben(const QString& festesPasswort) override;
  bool zugangsdateiVorhanden() override;

  // Whether the core accepted the running session.
  bool hatSitzung() const { return sitzung_ != nullptr; }

  // One C event record as the application's event; none for a malformed record. Reads the texts
  // only during the call.
  static std::optional<Kernereignis> umwandeln(const QuandelEreignis& roh);

  // The context handed to the core with one session's event target; defined in the source.
  struct Bruecke;

 private:
  void beenden();
  // A picture the core hands over, lent, on its decoding thread.
  static void bildGemeldet(void* kontext, std::uint64_t folge, std::int32_t breite, std::int32_t hoehe,
                           const std::uint8_t* pixel, std::int32_t zeile, void* griff, std::uint64_t seit,
                           const std::int32_t* laeufe, std::int32_t anzahl);
  // The picture handed over last that waits for the main thread, given back unless taken; its
  // change against the picture the main thread took last.
  struct Leihbild {
    std::uint64_t folge = 0;
    std::int32_t breite = 0, hoehe = 0, zeile = 0;
    const std::uint8_t* pixel = nullptr;
    void* griff = nullptr;
    Bildaenderung aenderung;
  };
  void wartendesZurueckgeben();

  QuandelSitzung* sitzung_ = nullptr;
  std::unique_ptr<Bruecke> bruecke_;
  Anzeigeflaeche* flaeche_ = nullptr;  // the surface the picture goes to, while it lives
  QSize bildflaeche_;                  // its size in device pixels, told to the core's display
  std::weak_ptr<const void> flaecheLebt_;
  std::mutex wartendMu_;                       // guards wartend_: the decoding thread puts, the main thread takes
  Leihbild wartend_;                           // the newest picture not yet handed to the surface; griff null none
  std::atomic<bool> bildAngekuendigt_{false};  // a call to the surface waits in the queue
  // Lives in the bridge's thread; queued event calls run there and die with it.
  std::unique_ptr<QObject> heimat_;
};

}  // namespace telvarin::kern
