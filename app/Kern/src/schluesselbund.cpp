// libsecret first: glib's headers use the word that Qt's meta-object keywords redefine.
#include <libsecret/secret.h>

#include "kern/schluesselbund.hpp"

#include "basis/griff.hpp"

#include <QByteArray>

namespace telvarin::kern {

namespace {

// Frees the list and gives back the reference held on each element; freeing the list alone would
// leak the items.
void objektliste_frei(GList* l) { g_list_free_full(l, g_object_unref); }

using GFehler = basis::Griff<GError, g_error_free>;
using Geheimnis = basis::Griff<gchar, secret_password_free>;
using Objektliste = basis::Griff<GList, objektliste_frei>;
using Tabelle = basis::Griff<GHashTable, g_hash_table_unref>;
template <class T>
using Objekt = basis::Griff<T, g_object_unref>;

// The schema's name takes part in the search, as do the attributes "service" and "account".
// Changing one of them would make entries that are already stored impossible to find. The entry
// with the null name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "org.telvarin.Telvarin.Geheimnis",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  return &s;
}

// One item query: the value (none for a missing, empty or non-UTF-8 one) and its status.
std::pair<std::optional<QString>, std::int32_t> abfragen(const QByteArray& dienst, const QByteArray& konto) {
  GError* roh = nullptr;
  Geheimnis wert(secret_password_lookup_sync(schema(), nullptr, &roh, "service", dienst.constData(), "account",
                                             konto.constData(), nullptr));
  // The call needs the address of a raw pointer, so the handle takes the error over only
  // afterwards, and before the first return, so that it is freed on each path.
  const GFehler fehler(roh);
  if (fehler) return {std::nullopt, Schluesselbund::statusNichtVerfuegbar};
  if (!wert) return {std::nullopt, Schluesselbund::statusNichtGefunden};
  // Status 0 without a value means that the item exists but cannot be used. ablegen relies on this
  // and treats such an item as present.
  if (!g_utf8_validate(wert.get(), -1, nullptr) || wert.get()[0] == '\0') return {std::nullopt, 0};
  return {QString::fromUtf8(wert.get()), 0};
}

}  // namespace

// Asks for an open session too, not just for the service, since secrets are transferred through
// one.
bool Schluesselbund::erreichbar() {
  GError* roh = nullptr;
  Objekt<SecretService> dienst(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &roh));
  const GFehler fehler(roh);
  return !fehler && dienst;
}

// A status of 0 does not promise a value; callers have to look at the value itself.
Geheimnisfund Schluesselbund::lesenMitWeg(const QString& dienst, const QString& konto) {
  if (dienst.isEmpty() || konto.isEmpty()) return {std::nullopt, statusParameter, Ablageweg::keiner};
  auto [wert, status] = abfragen(dienst.toUtf8(), konto.toUtf8());
  if (wert) return {wert, status, Ablageweg::ersterWeg};
  return {std::nullopt, status, Ablageweg::keiner};
}

Ablageergebnis Schluesselbund::ablegen(const QString& dienst, const QString& konto, const QString& wert) {
  // An empty value is refused because abfragen would report it as no value on the next read.
  if (dienst.isEmpty() || konto.isEmpty() || wert.isEmpty()) return {statusParameter, Ablageweg::keiner};
  const QByteArray d = dienst.toUtf8(), k = konto.toUtf8(), w = wert.toUtf8();
  // The lookup before the store has two uses: an unreachable service ends the call before anything
  // is written, and the result tells a new entry from a replaced one. Storing replaces an item
  // with the same attributes, so only this earlier look can tell: ersterWeg stands for new,
  // zweiterWeg for replaced.
  const auto [alt, altStatus] = abfragen(d, k);
  if (altStatus == statusNichtVerfuegbar) return {altStatus, Ablageweg::keiner};
  const bool vorhanden = altStatus == 0;
  // A label for people who look into their keyring; the lookup goes by the attributes and ignores
  // it.
  const QByteArray bezeichnung = QByteArrayLiteral("Telvarin ") + d + ' ' + k;
  GError* roh = nullptr;
  const bool ok =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, bezeichnung.constData(), w.constData(), nullptr,
                                 &roh, "service", d.constData(), "account", k.constData(), nullptr);
  const GFehler fehler(roh);
  if (!ok || fehler) return {statusNichtVerfuegbar, Ablageweg::keiner};
  return {0, vorhanden ? Ablageweg::zweiterWeg : Ablageweg::ersterWeg};
}

// libsecret also reports false when nothing matched, so deleting an entry that does not exist
// gives false just as an error does.
bool Schluesselbund::loeschen(const QString& dienst, const QString& konto) {
  const QByteArray d = dienst.toUtf8(), k = konto.toUtf8();
  GError* roh = nullptr;
  const bool ok =
      secret_password_clear_sync(schema(), nullptr, &roh, "service", d.constData(), "account", k.constData(), nullptr);
  const GFehler fehler(roh);
  return ok && !fehler;
}

SchluesselbundQuelle::SchluesselbundQuelle(QString dienst, QString dienstTurn)
    : dienst_(std::move(dienst)), dienstTurn_(std::move(dienstTurn)) {}

Geheimnisfund SchluesselbundQuelle::lesen(const QString& ziel) { return Schluesselbund::lesenMitWeg(dienst_, ziel); }

Geheimnisfund SchluesselbundQuelle::turnLesen(const QString& benutzer) {
  return Schluesselbund::lesenMitWeg(dienstTurn_, benutzer);
}

// The value comes first here but last in Schluesselbund::ablegen. All of these are strings, so a
// mix-up would compile.
Ablageergebnis SchluesselbundQuelle::ablegen(const QString& wert, const QString& ziel) {
  return Schluesselbund::ablegen(dienst_, ziel, wert);
}

Ablageergebnis SchluesselbundQuelle::turnAblegen(const QString& wert, const QString& benutzer) {
  return Schluesselbund::ablegen(dienstTurn_, benutzer, wert);
}

// Collects the account names stored under one service without loading the secrets themselves.
Kontenquelle::Antwort SchluesselbundKonten::konten(const QString& dienst) {
  const QByteArray d = dienst.toUtf8();
  GError* roh = nullptr;
  // Without SECRET_SEARCH_ALL only one match would come back. No flag asks for unlocking, so the
  // search does not prompt the user to open a locked keyring.
  Objektliste liste(
      secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &roh, "service", d.constData(), nullptr));
  const GFehler fehler(roh);
  if (fehler) return {{}, Schluesselbund::statusNichtVerfuegbar};
  // A null list without an error is libsecret's way of saying that nothing matched.
  if (!liste) return {{}, Schluesselbund::statusNichtGefunden};
  QStringList konten;
  for (GList* l = liste.get(); l != nullptr; l = l->next) {
    Tabelle attribute(secret_retrievable_get_attributes(SECRET_RETRIEVABLE(l->data)));
    // The text belongs to the attribute table, which is released at the end of each pass; the
    // QString made below is a copy that outlives it.
    const auto* konto =
        attribute ? static_cast<const gchar*>(g_hash_table_lookup(attribute.get(), "account")) : nullptr;
    if (konto != nullptr && konto[0] != '\0') konten.push_back(QString::fromUtf8(konto));
  }
  // Items without a usable account name are skipped, so the list can be empty even with status 0.
  return {konten, 0};
}

}  // namespace telvarin::kern
