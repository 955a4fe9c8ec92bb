/*
 * Takes in files from a peer: a folder check reserves space and opens a ".teil" file, a buffered
 * sink fills it, reads it back for its hash and then gives it its final name. The order is
 * anlegen, schreiben, pruefen, uebernehmen, or abbrechen instead of the last steps. Reservations
 * live in one process-wide map by folder, guarded by a mutex, and shrink as bytes reach the file.
 * A sink dropped before uebernehmen removes its temporary file and gives its remaining reservation
 * back.
 */
#include "quandel/daten/datei.hpp"

#include "atomar_schreiben.hpp"
#include "daten/name.hpp"
#include "quandel/daten/pruefsumme.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace quandel::daten::datei {
namespace {
constexpr std::size_t puffer_groesse = 1'048'576;

// Loops because write may take fewer bytes than asked; a call interrupted by a signal is repeated.
// On false a part of the bytes may already be in the file.
bool alles_schreiben(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const auto w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}
// What the running receptions of this process still have to write, by folder.
struct Vorbehalte {
  std::mutex sperre;
  std::map<std::filesystem::path, std::uint64_t> offen;
};

Vorbehalte& vorbehalte() {
  static Vorbehalte v;
  return v;
}

void zurueckgeben(const std::filesystem::path& ordner, std::uint64_t n) {
  auto& v = vorbehalte();
  std::lock_guard lock(v.sperre);
  const auto it = v.offen.find(ordner);
  if (it == v.offen.end()) return;
  // Clamped so that the unsigned sum cannot wrap; a folder whose sum reaches 0 leaves the map.
  it->second -= std::min(n, it->second);
  if (it->second == 0) v.offen.erase(it);
}

// A reservation that no file has taken over yet: given back when none does.
struct Rueckgabe {
  // Only a reference, so the folder must outlive this guard. Setting n to 0 hands the reservation
  // on, and the destructor then does nothing.
  const std::filesystem::path& ordner;
  std::uint64_t n;
  ~Rueckgabe() {
    if (n != 0) zurueckgeben(ordner, n);
  }
};

}  // namespace

std::uint64_t vorbehalten(const std::filesystem::path& ordner) {
  auto& v = vorbehalte();
  std::lock_guard lock(v.sperre);
  const auto it = v.offen.find(ordner);
  return it == v.offen.end() ? 0 : it->second;
}

std::filesystem::path standard_ordner() {
  const char* home = std::getenv("HOME");
  // Without a home folder the result is relative to the working directory.
  if (home == nullptr || *home == '\0') return "Telvarin";
  return std::filesystem::path(home) / "Downloads" / "Telvarin";
}

std::string_view wort(Ablehnung a) {
  switch (a) {
    case Ablehnung::zu_gross: return "zu_gross";
    case Ablehnung::kein_platz: return "kein_platz";
    case Ablehnung::zu_viele: return "zu_viele";
    case Ablehnung::kein_ordner: return "kein_ordner";
    case Ablehnung::nicht_anlegbar: return "nicht_anlegbar";
    case Ablehnung::kopf_unplausibel: return "kopf_unplausibel";
  }
  return "?";
}

// Boost.System finds this by argument-dependent lookup when value() is called on a result that
// holds an Ablehnung.
void throw_exception_from_error(const Ablehnung& a, const boost::source_location&) {
  throw std::runtime_error(std::string(wort(a)));
}

std::string_view wort(DateiSenke::Verbleib v) {
  switch (v) {
    case DateiSenke::Verbleib::keine_datei: return "keine_datei";
    case DateiSenke::Verbleib::entfernt: return "entfernt";
    case DateiSenke::Verbleib::geblieben: return "geblieben";
  }
  return "?";
}

std::optional<std::uint64_t> freier_platz(const std::filesystem::path& pfad) {
  // c_str() would end at an embedded NUL and the space of another path would be measured.
  if (pfad.native().find('\0') != std::string::npos) return std::nullopt;
  struct statvfs s {};
  if (::statvfs(pfad.c_str(), &s) != 0) return std::nullopt;
  const std::uint64_t bloecke = s.f_bavail;
  const std::uint64_t groesse = s.f_frsize;
  // Saturates instead of wrapping, as a wrapped product could report a huge file system as nearly
  // full.
  if (groesse != 0 && bloecke > std::numeric_limits<std::uint64_t>::max() / groesse)
    return std::numeric_limits<std::uint64_t>::max();
  return bloecke * groesse;
}

DateiSenke::DateiSenke(int fd, std::filesystem::path ordner, std::string ziel, std::string name,
                       std::uint64_t vorbehalt)
    : fd_(basis::FdNummer(fd)),
      ordner_(std::move(ordner)),
      ziel_(std::move(ziel)),
      name_(std::move(name)),
      vorbehalt_(vorbehalt) {
  puffer_.reserve(puffer_groesse);
}

DateiSenke::~DateiSenke() { entsorgen(); }

void DateiSenke::freigeben(std::uint64_t n) {
  // Never gives back more than this sink still holds, so a peer sending more than it announced
  // cannot eat into the reservations of other receptions.
  n = std::min(n, vorbehalt_);
  if (n == 0) return;
  vorbehalt_ -= n;
  zurueckgeben(ordner_, n);
}

// Shared by the destructor and move assignment. A file that already has its final name is left in
// place.
void DateiSenke::entsorgen() {
  freigeben(vorbehalt_);
  fd_.reset();
  // However a reception ends, its temporary file does not outlive it.
  if (!ordner_.empty() && !uebernommen_) ::unlink(teil_pfad().c_str());
}

DateiSenke::DateiSenke(DateiSenke&& o) noexcept
    : fd_(std::move(o.fd_)),
      ordner_(std::move(o.ordner_)),
      uebernommen_(o.uebernommen_),
      ziel_(std::move(o.ziel_)),
      name_(std::move(o.name_)),
      puffer_(std::move(o.puffer_)),
      fehlgeschlagen_(o.fehlgeschlagen_),
      vorbehalt_(std::exchange(o.vorbehalt_, 0)) {}

DateiSenke& DateiSenke::operator=(DateiSenke&& o) noexcept {
  if (this != &o) {
    entsorgen();
    fd_ = std::move(o.fd_);
    ordner_ = std::move(o.ordner_);
    uebernommen_ = o.uebernommen_;
    ziel_ = std::move(o.ziel_);
    name_ = std::move(o.name_);
    puffer_ = std::move(o.puffer_);
    fehlgeschlagen_ = o.fehlgeschlagen_;
    vorbehalt_ = std::exchange(o.vorbehalt_, 0);
  }
  return *this;
}

bool DateiSenke::leeren() {
  // A failure is remembered for good, since later bytes would leave a hole in the file. An empty
  // buffer counts as success, which pruefen relies on.
  if (fehlgeschlagen_ || !fd_) return false;
  if (!alles_schreiben(fd_.get(), puffer_.data(), puffer_.size())) fehlgeschlagen_ = true;
  // Written bytes take the file system's space: their reservation is no longer needed.
  if (!fehlgeschlagen_) freigeben(puffer_.size());
  puffer_.clear();
  return !fehlgeschlagen_;
}

// Reports nothing itself: a failed write only sets fehlgeschlagen_, which the caller has to ask
// for, and later calls are ignored.
void DateiSenke::schreiben(std::span<const std::uint8_t> bytes) {
  if (fehlgeschlagen_ || !fd_) return;
  // The buffer goes out first so that the bytes keep their order, also when the block below is
  // written past the buffer: 1 waiting byte and a block of 1'048'576 exceed the limit and flush
  // the 1 byte.
  if (puffer_.size() + bytes.size() > puffer_groesse && !leeren()) return;
  if (bytes.size() >= puffer_groesse) {
    if (!alles_schreiben(fd_.get(), bytes.data(), bytes.size())) fehlgeschlagen_ = true;
    if (!fehlgeschlagen_) freigeben(bytes.size());
    return;
  }
  puffer_.insert(puffer_.end(), bytes.begin(), bytes.end());
}

std::filesystem::path DateiSenke::teil_pfad() const { return ordner_ / (ziel_ + ".teil"); }

std::filesystem::path DateiSenke::pfad() const { return uebernommen_ ? ordner_ / ziel_ : teil_pfad(); }

// Flushes, syncs and closes the file, then hashes it by reading it anew, so the hash describes
// what the file holds and not what was received. Any failure leaves sha256 empty and bytes 0. The
// sink takes no more bytes afterwards, and the file keeps its ".teil" name until uebernehmen.
DateiSenke::Abschluss DateiSenke::pruefen() {
  Abschluss a{ziel_, name_, 0, std::nullopt};
  const bool geschrieben = leeren() && ::fsync(fd_.get()) == 0;
  fd_.reset();
  freigeben(vorbehalt_);
  if (!geschrieben) return a;
  const basis::Deskriptor fd(basis::FdNummer(::open(teil_pfad().c_str(), O_RDONLY | O_CLOEXEC)));
  if (!fd) return a;
  Sha256 summe;
  std::vector<std::uint8_t> block(puffer_groesse);
  std::uint64_t bytes = 0;
  for (;;) {
    const auto r = ::read(fd.get(), block.data(), block.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return a;
    if (r == 0) break;
    summe.dazu(std::span(block.data(), static_cast<std::size_t>(r)));
    bytes += static_cast<std::uint64_t>(r);
  }
  a.bytes = bytes;
  a.sha256 = summe.fertig_hex();
  return a;
}

// Tries the wanted name, then its numbered variants, and moves on only when a name is taken; any
// other error ends the search with none. Calling it again after success returns the name already
// won.
std::optional<std::string> DateiSenke::uebernehmen() {
  if (uebernommen_) return ziel_;
  const auto teil = teil_pfad();
  for (unsigned n = 1; n <= EmpfangsOrdner::max_kandidaten; ++n) {
    const std::string kandidat = n == 1 ? ziel_ : name::kollisions_variante(ziel_, n);
    const auto ziel = ordner_ / kandidat;
    // A plain rename would replace a file that took the name meanwhile; where the file system
    // lacks the no-replace flag the name is checked first (no hard links needed either way).
    int r = ::renameat2(AT_FDCWD, teil.c_str(), AT_FDCWD, ziel.c_str(), RENAME_NOREPLACE);
    if (r != 0 && errno == EINVAL) {
      struct stat st {};
      // lstat does not follow links, so a link pointing nowhere counts as a taken name too.
      if (::lstat(ziel.c_str(), &st) == 0) {
        errno = EEXIST;
      } else {
        r = ::rename(teil.c_str(), ziel.c_str());
      }
    }
    if (r == 0) {
      ziel_ = kandidat;
      uebernommen_ = true;
      return ziel_;
    }
    if (errno != EEXIST) break;
  }
  return std::nullopt;
}

DateiSenke::Abbruch DateiSenke::abbrechen() && {
  fd_.reset();
  freigeben(vorbehalt_);
  puffer_.clear();
  if (uebernommen_) return {Verbleib::geblieben, ziel_};
  // The path is worked out before ordner_ is cleared, as teil_pfad builds on it.
  const auto teil = teil_pfad();
  ordner_.clear();  // done: the destructor leaves a later file of the same name alone
  if (::unlink(teil.c_str()) == 0) return {Verbleib::entfernt, {}};
  if (errno == ENOENT) return {Verbleib::keine_datei, {}};
  return {Verbleib::geblieben, ziel_ + ".teil"};
}

// Checks size, folder and free space in this order, then reserves and opens the first free name.
// grund is written only when none is returned.
std::optional<DateiSenke> EmpfangsOrdner::anlegen(std::string_view roh, std::uint64_t groesse, Ablehnung& grund) const {
  if (groesse > max_groesse) {
    grund = Ablehnung::zu_gross;
    return std::nullopt;
  }
  // What arrives is the user's alone: folders made for it are 0700, each file 0600.
  if (!quandel::datei::ordner_anlegen(ordner)) {
    grund = Ablehnung::kein_ordner;
    return std::nullopt;
  }
  // Checked and reserved in one step, so that receptions announced at the same time cannot each
  // count the same free space.
  auto& v = vorbehalte();
  std::unique_lock lock(v.sperre);
  // A preset value replaces the measurement. When neither gives a number, the space check is
  // skipped.
  const auto frei = frei_vorgabe ? frei_vorgabe : freier_platz(ordner);
  const auto laufend = v.offen.contains(ordner) ? v.offen[ordner] : 0;
  const auto grenze = std::numeric_limits<std::uint64_t>::max();
  // Other receptions' open bytes count as used: 100 bytes with a reserve of 50 and 30 still open
  // need 180. A sum past the 64-bit range becomes the maximum.
  const std::uint64_t noetig = groesse > grenze - reserve - laufend ? grenze : groesse + reserve + laufend;
  if (frei && *frei < noetig) {
    grund = Ablehnung::kein_platz;
    return std::nullopt;
  }
  if (groesse > 0) v.offen[ordner] += groesse;
  // Must come before the guard is made: its destructor takes the same mutex.
  lock.unlock();
  Rueckgabe rueckgabe{ordner, groesse};
  const auto jetzt =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string sauber = name::entschaerfen_mit(roh, jetzt);
  for (unsigned n = 1; n <= max_kandidaten; ++n) {
    const std::string kandidat = n == 1 ? sauber : name::kollisions_variante(sauber, n);
    // The name must stay a single component, or the file would land outside the folder.
    if (kandidat.empty() || kandidat.find_first_of("/\\") != std::string::npos) break;
    struct stat st {};
    if (::lstat((ordner / kandidat).c_str(), &st) == 0) continue;
    const auto teil = ordner / (kandidat + ".teil");
    // O_EXCL refuses an existing ".teil", so two receptions never share one temporary file; the
    // next variant is tried instead.
    const int fd = ::open(teil.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return DateiSenke(fd, ordner, kandidat, sauber, std::exchange(rueckgabe.n, 0));
    if (errno != EEXIST) break;
  }
  grund = Ablehnung::nicht_anlegbar;
  return std::nullopt;
}

}  // namespace quandel::daten::datei
