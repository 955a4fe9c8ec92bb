#pragma once
// Where received files go: the receive folder with its limits, the refusal reasons of an announced
// file, and the open file a reception writes into.

#include "basis/libc.hpp"

#include <boost/system/result.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quandel::daten::datei {

// HOME/Downloads/Telvarin; the relative "Telvarin" without a home folder.
std::filesystem::path standard_ordner();

// Why an announced file is not taken; shown as its code word.
enum class Ablehnung { zu_gross, kein_platz, zu_viele, kein_ordner, nicht_anlegbar, kopf_unplausibel };
std::string_view wort(Ablehnung a);
[[noreturn]] void throw_exception_from_error(const Ablehnung& a, const boost::source_location& loc);

// Free bytes for an unprivileged user on the path's file system; none when unknown.
std::optional<std::uint64_t> freier_platz(const std::filesystem::path& pfad);

// Bytes reserved in the folder by the receptions running into it and not yet written.
std::uint64_t vorbehalten(const std::filesystem::path& ordner);

// An open received file: it is written under the temporary name "<ziel>.teil" and gets its final
// name only once checked, so a file under a final name is always complete and verified.
// Buffered appends, read-back check at the end, removal on abort. It holds the space its reception
// announced, reserved in the folder by EmpfangsOrdner::anlegen, until the bytes are written or the
// reception ends.
class DateiSenke {
 public:
  // fd is open on ordner / (ziel + ".teil"); vorbehalt: the bytes reserved for it in ordner.
  DateiSenke(int fd, std::filesystem::path ordner, std::string ziel, std::string name, std::uint64_t vorbehalt = 0);
  ~DateiSenke();
  DateiSenke(DateiSenke&&) noexcept;
  DateiSenke& operator=(DateiSenke&&) noexcept;

  // Does nothing once a write failed; the first failure is remembered.
  void schreiben(std::span<const std::uint8_t> bytes);
  bool fehlgeschlagen() const { return fehlgeschlagen_; }
  const std::string& ziel() const { return ziel_; }
  const std::string& name() const { return name_; }
  // Where the bytes are: the temporary file, after uebernehmen the final one.
  std::filesystem::path pfad() const;

  struct Abschluss {
    std::string ziel;
    std::string name;
    std::uint64_t bytes = 0;
    std::optional<std::string> sha256;  // none: a write, the sync or the read-back failed
  };
  // Flushes, syncs, closes and reads the temporary file back; it keeps its temporary name.
  Abschluss pruefen();
  // After pruefen: renames the temporary file to the final name within the folder, never
  // replacing a file that took that name meanwhile (then the next collision variant); the final
  // name, none when no free name was found (the temporary file then stays for abbrechen).
  std::optional<std::string> uebernehmen();

  enum class Verbleib { keine_datei, entfernt, geblieben };
  struct Abbruch {
    Verbleib verbleib = Verbleib::keine_datei;
    std::string ziel;  // the temporary name for geblieben
  };
  // Removes the temporary file: nothing of an unfinished or failed reception stays.
  Abbruch abbrechen() &&;

 private:
  std::filesystem::path teil_pfad() const;
  bool leeren();
  void entsorgen();
  void freigeben(std::uint64_t n);
  basis::Deskriptor fd_;
  std::filesystem::path ordner_;
  bool uebernommen_ = false;
  std::string ziel_;
  std::string name_;
  std::vector<std::uint8_t> puffer_;
  bool fehlgeschlagen_ = false;
  std::uint64_t vorbehalt_ = 0;  // of the reserved bytes, those not yet written
};

std::string_view wort(DateiSenke::Verbleib v);

struct EmpfangsOrdner {
  std::optional<std::uint64_t> frei_vorgabe;  // instead of asking the file system
  std::filesystem::path ordner = standard_ordner();
  std::uint64_t max_groesse = 2'147'483'648ull;

  static constexpr std::uint64_t reserve = 67'108'864;  // left free on the disk
  static constexpr unsigned max_kandidaten = 999;

  // The folder, free space and a name not yet taken (neither it nor its temporary form exists);
  // creates the temporary file (never overwrites). The free space must hold the announced size,
  // the safety margin and what the receptions running into the same folder still have to write;
  // the announced size is then reserved for the returned file.
  [[nodiscard]] std::optional<DateiSenke> anlegen(std::string_view name, std::uint64_t groesse, Ablehnung& grund) const;

  static std::filesystem::path standard_ordner() { return datei::standard_ordner(); }
};

}  // namespace quandel::daten::datei
