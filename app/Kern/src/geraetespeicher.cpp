/*
 * Keeps the list of known devices in memory and mirrors it to a JSON file when a path is set.
 * Construction reads the file, or, where none exists, fills the list from the accounts of a secret
 * store. Each change works on a copy of the list, hands it to setzeGeraete, which tells the
 * observer only about a real difference, and then calls sichern. Two flags set while loading,
 * unlesbar_ and zuNeu_, block writing, so a file that could not be understood keeps its content
 * while the list lives on in memory.
 */
#include "kern/geraetespeicher.hpp"

#include "kern/anwendung.hpp"
#include "kern/belegschalter.hpp"
#include "kern/kennungen.hpp"
#include "kern/schluesselbund.hpp"

#include "dateisystem.hpp"

#include <basis/datei.hpp>
#include <basis/json.hpp>

#include <QCollator>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace telvarin::kern {

namespace json = basis::json;

namespace {

constexpr std::int32_t statusLeererDienst = -50;  // the secret store's "bad parameter"

// ---------------------------------------------------------------------------------------------
// File form

QString datumText(std::chrono::sys_seconds t) {
  return QDateTime::fromSecsSinceEpoch(t.time_since_epoch().count(), Qt::UTC)
      .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Only the written form counts: UTC, whole seconds, "Z".
std::optional<std::chrono::sys_seconds> datumAus(const QString& text) {
  // The strict pattern comes first because it also rejects fractions and offsets such as "+02:00";
  // the parse below then only has to catch impossible values such as month 13.
  static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
  if (!form.match(text).hasMatch()) return std::nullopt;
  const QDateTime t = QDateTime::fromString(text.chopped(1), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
  if (!t.isValid()) return std::nullopt;
  // The "Z" was cut off, so the parsed value carries no zone and counts as local time. Its date
  // and time are taken over unchanged as UTC, which leaves the local offset out of the result.
  const QDateTime utc(t.date(), t.time(), Qt::UTC);
  return std::chrono::sys_seconds(std::chrono::seconds(utc.toSecsSinceEpoch()));
}

// A missing member and one that is not a string both give nullopt; an empty string is a value and
// is returned as such.
std::optional<QString> textFeld(const json::Value& objekt, std::string_view schluessel) {
  const json::Value* v = objekt.find(schluessel);
  if (v == nullptr || v->as_string() == nullptr) return std::nullopt;
  return QString::fromStdString(*v->as_string());
}

// A member that is missing, null or of a form this version does not know reads as its default.
std::optional<Geraeteeintrag> eintragAus(const json::Value& objekt) {
  // The ID is the exception to the defaults: without a textual "zielId" there is no entry at all,
  // and dateiAus then rejects the whole file.
  if (objekt.as_object() == nullptr) return std::nullopt;
  const auto zielId = textFeld(objekt, "zielId");
  if (!zielId) return std::nullopt;
  Geraeteeintrag e;
  e.zielId = *zielId;
  e.name = textFeld(objekt, "name").value_or(QString());
  // A word that ausWort does not know falls back to viewer instead of spoiling the entry; the
  // access kind below does the same with festesPasswort.
  if (const auto w = textFeld(objekt, "rolle")) e.rolle = ausWort<Sitzungsrolle>(*w).value_or(Sitzungsrolle::viewer);
  if (const auto w = textFeld(objekt, "zugangsart")) {
    e.zugangsart = ausWort<Zugangsart>(*w).value_or(Zugangsart::festesPasswort);
  }
  if (const auto w = textFeld(objekt, "zuletztVerbunden")) e.zuletztVerbunden = datumAus(*w);
  if (const auto w = textFeld(objekt, "typ")) {
    // A type of nothing but white space stays absent, so kodieren does not write it back.
    const QString typ = w->trimmed();
    if (!typ.isEmpty()) e.typ = typ;
  }
  return e;
}

// With a version above 1 the entries stay empty on purpose, so the version has to be checked
// before the list is used.
struct Dateiinhalt {
  std::int64_t version = 0;
  std::vector<Geraeteeintrag> eintraege;
};

// The version is read before the entries, so that a newer file whose entries this version cannot
// read is still recognised as newer (and left alone) rather than taken for a broken one.
std::optional<Dateiinhalt> dateiAus(const QByteArray& bytes) {
  const auto wurzel = json::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (!wurzel || wurzel->as_object() == nullptr) return std::nullopt;
  const json::Value* version = wurzel->find("version");
  if (version == nullptr) return std::nullopt;
  Dateiinhalt inhalt;
  // The parser hands out non-negative and negative whole numbers separately. One beyond the signed
  // range is capped at INT64_MAX: a plain cast could turn it negative, and it would no longer pass
  // for too new. A version that is not a whole number makes the file unreadable.
  if (const auto* u = version->as_unsigned()) {
    inhalt.version = *u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(*u);
  } else if (const auto* n = version->as_negative()) {
    inhalt.version = *n;
  } else {
    return std::nullopt;
  }
  // Versions of 1 and below, 0 and negative ones included, go on to be read in the one known form.
  if (inhalt.version > 1) return inhalt;
  const json::Value* geraete = wurzel->find("geraete");
  if (geraete == nullptr || geraete->as_array() == nullptr) return std::nullopt;
  for (const json::Value& objekt : *geraete->as_array()) {
    auto e = eintragAus(objekt);
    // A single bad entry fails the whole file. Skipping it would load a shortened list, and the
    // next save would make the loss permanent.
    if (!e) return std::nullopt;
    inhalt.eintraege.push_back(std::move(*e));
  }
  return inhalt;
}

// ---------------------------------------------------------------------------------------------
// Order

QString sortierschluessel(const Geraeteeintrag& e) { return e.name.isEmpty() ? e.zielId : e.name; }

}  // namespace

// laden has to run before startbefuellen, which relies on the flags that laden sets.
Geraetespeicher::Geraetespeicher(std::optional<QString> datei, std::shared_ptr<Kontenquelle> kontenquelle,
                                 QString dienst)
    : datei_(std::move(datei)), kontenquelle_(std::move(kontenquelle)), dienst_(std::move(dienst)) {
  laden();
  startbefuellen();
}

// Chooses where the list lives. The switch value "aus", in upper or lower case, gives a store
// without file or account source, which stays in memory; another value is taken as the file's
// path. Without the switch the file lies in the user's data folder, except in Qt's test mode or
// when there is no such folder: then there is no path and nothing is read or written.
Geraetespeicher Geraetespeicher::vorgabespeicher(std::shared_ptr<Kontenquelle> schluesselbund) {
  const QString dienst = QString::fromLatin1(buendelkennung) + QStringLiteral(".zugang");
  const auto schalter = Belegschalter::wert("TELVARIN_GERAETE");
  if (schalter && schalter->compare(QStringLiteral("aus"), Qt::CaseInsensitive) == 0) {
    return Geraetespeicher(std::nullopt, nullptr, dienst);
  }
  if (schalter) return Geraetespeicher(*schalter, std::move(schluesselbund), dienst);
  std::optional<QString> pfad;
  const QString daten = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (!QStandardPaths::isTestModeEnabled() && !daten.isEmpty()) {
    pfad = daten + u'/' + QString::fromLatin1(buendelkennung) + QStringLiteral("/geraete.json");
  }
  return Geraetespeicher(pfad, std::move(schluesselbund), dienst);
}

void Geraetespeicher::laden() {
  // A missing file is no error. Both flags stay unset, which is what lets startbefuellen do its
  // work.
  if (!datei_ || !QFileInfo::exists(*datei_)) return;
  QFile f(*datei_);
  if (!f.open(QIODevice::ReadOnly)) {
    unlesbar_ = true;
    melden(QStringLiteral("APP geraetespeicher nicht lesbar"));
    return;
  }
  const QByteArray bytes = f.readAll();
  // readAll returns the bytes it got even when reading broke off, so only the error state tells a
  // cut file from a complete one.
  if (f.error() != QFileDevice::NoError) {
    unlesbar_ = true;
    melden(QStringLiteral("APP geraetespeicher nicht lesbar"));
    return;
  }
  const auto inhalt = dateiAus(bytes);
  if (!inhalt) {
    unlesbar_ = true;
    melden(QStringLiteral("APP geraetespeicher unlesbar grund=json"));
    return;
  }
  if (inhalt->version > 1) {
    zuNeu_ = true;
    melde(Feld::zuNeu);
    melden(QStringLiteral("APP geraetespeicher version=") + QString::number(inhalt->version) +
           QStringLiteral(" zu neu"));
    return;
  }
  // Merging here also repairs files with duplicate or differently spelled IDs, but only in memory:
  // the file changes with the next save.
  setzeGeraete(sortiert(zusammenfuehren(inhalt->eintraege)));
}

void Geraetespeicher::startbefuellen() {
  // Only a file that does not exist triggers the filling. One with an empty list counts as filled,
  // so devices the user has removed do not come back from the secret store at the next start.
  if (!datei_ || zuNeu_ || QFileInfo::exists(*datei_) || unlesbar_) return;
  if (!kontenquelle_) {
    melden(QStringLiteral("APP geraetespeicher startbefuellung=nein grund=keine_quelle"));
    return;
  }
  // An empty service name is answered here with a status of its own, and the source is not asked.
  const Kontenquelle::Antwort antwort =
      dienst_.isEmpty() ? Kontenquelle::Antwort{{}, statusLeererDienst} : kontenquelle_->konten(dienst_);
  // The emptiness of the list decides, not the status: a successful query that found no usable
  // account ends here too, and its status appears as a number.
  if (antwort.konten.isEmpty()) {
    // The keychain's status in words a reader can act on; an unknown one as its number.
    const QString grund = antwort.status == Schluesselbund::statusNichtGefunden ? QStringLiteral("keine_eintraege")
                          : antwort.status == Schluesselbund::statusNichtVerfuegbar
                              ? QStringLiteral("kein_secret_service")
                          : antwort.status == Schluesselbund::statusParameter ? QStringLiteral("leerer_dienst")
                                                                              : QString::number(antwort.status);
    melden(QStringLiteral("APP geraetespeicher startbefuellung=nein grund=") + grund);
    return;
  }
  std::vector<Geraeteeintrag> eintraege;
  for (const QString& konto : antwort.konten) eintraege.push_back(Geraeteeintrag{konto, {}, {}, {}, {}, {}});
  // Accounts whose names become equal once normalised collapse into one entry, so the number
  // reported below can be smaller than the number of accounts.
  setzeGeraete(sortiert(zusammenfuehren(eintraege)));
  sichern();
  melden(QStringLiteral("APP geraetespeicher startbefuellung=ja anzahl=") + QString::number(geraete_.size()));
}

// Compares with the normalised ID, since the list holds only normalised ones. The caller gets a
// copy, which later changes to the list do not reach.
std::optional<Geraeteeintrag> Geraetespeicher::eintrag(const QString& zielId) const {
  const QString sauber = Kennungen::ohneLeerzeichen(zielId);
  const auto it =
      std::find_if(geraete_.begin(), geraete_.end(), [&](const Geraeteeintrag& e) { return e.zielId == sauber; });
  if (it == geraete_.end()) return std::nullopt;
  return *it;
}

void Geraetespeicher::verbindungGeglueckt(const QString& zielId, Sitzungsrolle rolle, Zugangsart zugangsart,
                                          std::chrono::system_clock::time_point jetzt) {
  const QString sauber = Kennungen::ohneLeerzeichen(zielId);
  if (sauber.isEmpty()) return;
  // The file keeps whole seconds, so 12:00:00.9 is held as 12:00:00 and an entry compares equal
  // after saving and loading.
  const auto sekunden = std::chrono::floor<std::chrono::seconds>(jetzt);
  std::vector<Geraeteeintrag> neu = geraete_;
  const auto it = std::find_if(neu.begin(), neu.end(), [&](const Geraeteeintrag& e) { return e.zielId == sauber; });
  // A known device keeps its name and type; only role, access kind and date are replaced. An
  // unknown one is added without name and type.
  if (it != neu.end()) {
    it->rolle = rolle;
    it->zugangsart = zugangsart;
    it->zuletztVerbunden = sekunden;
  } else {
    neu.push_back(Geraeteeintrag{sauber, {}, rolle, zugangsart, sekunden, {}});
  }
  setzeGeraete(sortiert(std::move(neu)));
  sichern();
}

// Needs no new sort, since removing entries leaves the order of the others intact. An unknown ID
// ends without a notice or a write.
void Geraetespeicher::entfernen(const QString& zielId) {
  const QString sauber = Kennungen::ohneLeerzeichen(zielId);
  std::vector<Geraeteeintrag> neu = geraete_;
  std::erase_if(neu, [&](const Geraeteeintrag& e) { return e.zielId == sauber; });
  if (neu.size() == geraete_.size()) return;
  setzeGeraete(std::move(neu));
  sichern();
}

void Geraetespeicher::umbenennen(const QString& zielId, const QString& name) {
  const QString sauber = Kennungen::ohneLeerzeichen(zielId);
  std::vector<Geraeteeintrag> neu = geraete_;
  const auto it = std::find_if(neu.begin(), neu.end(), [&](const Geraeteeintrag& e) { return e.zielId == sauber; });
  if (it == neu.end()) return;
  // A name that is blank after trimming is allowed and clears the old one; the entry is then
  // sorted by its ID. The comparison uses the trimmed text, so added spaces alone cause no write.
  const QString getrimmt = name.trimmed();
  if (getrimmt == it->name) return;
  it->name = getrimmt;
  // The name decides the order among entries with equal or absent dates, so a rename can move the
  // entry.
  setzeGeraete(sortiert(std::move(neu)));
  sichern();
}

// Brings the list to one entry per normalised, non-empty ID, in the order in which the IDs first
// appear. The other methods find an entry by its first match and depend on this uniqueness.
std::vector<Geraeteeintrag> Geraetespeicher::zusammenfuehren(const std::vector<Geraeteeintrag>& eintraege) {
  std::vector<Geraeteeintrag> ergebnis;
  for (Geraeteeintrag e : eintraege) {
    e.zielId = Kennungen::ohneLeerzeichen(e.zielId);
    if (e.zielId.isEmpty()) continue;
    const auto it =
        std::find_if(ergebnis.begin(), ergebnis.end(), [&](const Geraeteeintrag& x) { return x.zielId == e.zielId; });
    if (it == ergebnis.end()) {
      ergebnis.push_back(std::move(e));
      continue;
    }
    // An absent date counts as the most distant past; on equal dates the later entry wins.
    const auto datum = [](const Geraeteeintrag& x) {
      return x.zuletztVerbunden.value_or(std::chrono::sys_seconds::min());
    };
    Geraeteeintrag& behalten = *it;
    // Only the name passes from the losing entry to the winner, and only if the winner has none.
    // With "Büro" dated 1 May followed by a nameless entry of 3 May, the second wins and becomes
    // "Büro"; role, access kind and type of the first are dropped. The winner takes the place of
    // the first in the list.
    if (datum(e) >= datum(behalten)) {
      if (e.name.isEmpty()) e.name = behalten.name;
      behalten = std::move(e);
    } else if (behalten.name.isEmpty()) {
      behalten.name = e.name;
    }
  }
  return ergebnis;
}

QByteArray Geraetespeicher::kodieren(const std::vector<Geraeteeintrag>& eintraege) {
  json::Value::Array liste;
  for (const Geraeteeintrag& e : eintraege) {
    json::Value::Object objekt;
    objekt.emplace("zielId", e.zielId.toStdString());
    objekt.emplace("name", e.name.toStdString());
    objekt.emplace("rolle", wort(e.rolle).toStdString());
    objekt.emplace("zugangsart", wort(e.zugangsart).toStdString());
    // An absent date or type is left out rather than written as null; eintragAus reads both forms
    // as absent.
    if (e.zuletztVerbunden) objekt.emplace("zuletztVerbunden", datumText(*e.zuletztVerbunden).toStdString());
    if (e.typ) objekt.emplace("typ", e.typ->toStdString());
    liste.emplace_back(std::move(objekt));
  }
  json::Value::Object wurzel;
  // dateiAus treats anything above 1 as too new, so this number and that limit have to be raised
  // together.
  wurzel.emplace("version", 1);
  wurzel.emplace("geraete", std::move(liste));
  return QByteArray::fromStdString(json::to_indented(json::Value(std::move(wurzel))));
}

void Geraetespeicher::sichern() {
  // After a failed or refused load, changes still take effect in memory, but the file is left as
  // it was found.
  if (!datei_ || zuNeu_ || unlesbar_) return;
  const QByteArray daten = kodieren(geraete_);
  // Owner only, also for a folder that existed before; failures show when the write fails.
  const QString ordner = QFileInfo(*datei_).absolutePath();
  dateisystem::ordnerAnlegen(ordner, 0700);
  ::chmod(dateisystem::nativ(ordner).c_str(), 0700);
  // Never in place, mode 0600: the old file stays whole when anything fails.
  (void)basis::datei::schreiben_0600(dateisystem::nativ(*datei_),
                                     std::string_view(daten.constData(), static_cast<std::size_t>(daten.size())));
}

// Puts the most recent connection first, dated entries before undated ones, and orders the rest by
// name, or by ID where the name is empty. The stable sort keeps entries that compare equal in
// their previous order.
std::vector<Geraeteeintrag> Geraetespeicher::sortiert(std::vector<Geraeteeintrag> eintraege) {
  // Qt collates the C locale by code points and ignores the numeric mode there; the Finder's
  // order needs a real collation, so the C locale borrows English rules.
  const QLocale sprache = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
  QCollator vergleich(sprache);
  // Runs of digits compare as numbers: "PC 2" comes before "PC 10".
  vergleich.setNumericMode(true);
  vergleich.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(eintraege.begin(), eintraege.end(), [&](const Geraeteeintrag& a, const Geraeteeintrag& b) {
    if (a.zuletztVerbunden && b.zuletztVerbunden && *a.zuletztVerbunden != *b.zuletztVerbunden) {
      return *a.zuletztVerbunden > *b.zuletztVerbunden;
    }
    if (a.zuletztVerbunden.has_value() != b.zuletztVerbunden.has_value()) return a.zuletztVerbunden.has_value();
    return vergleich.compare(sortierschluessel(a), sortierschluessel(b)) < 0;
  });
  return eintraege;
}

void Geraetespeicher::melden(const QString& zeile) {
  meldungen_.append(zeile);
  const QByteArray bytes = zeile.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
  // Flushed line by line, because stdout into a pipe or file is buffered and a reader would
  // otherwise see the message late.
  std::fflush(stdout);
  melde(Feld::meldungen);
}

void Geraetespeicher::setzeGeraete(std::vector<Geraeteeintrag> neu) {
  // An unchanged list raises no notice. Otherwise the list is replaced before the notice goes out,
  // so the observer already sees the new state; the methods that change the list write the file
  // only after that.
  if (neu == geraete_) return;
  geraete_ = std::move(neu);
  melde(Feld::geraete);
}

void Geraetespeicher::melde(Feld f) const {
  if (beobachter_) beobachter_(f);
}

}  // namespace telvarin::kern
