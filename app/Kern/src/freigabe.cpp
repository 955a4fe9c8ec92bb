#include "kern/freigabe.hpp"

#include "kern/ergebnis.hpp"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <sys/xattr.h>

#include <cerrno>
#include <memory>

namespace telvarin::kern {

namespace {
QString janein(bool b) {
  return b ? QStringLiteral("ja") : QStringLiteral("nein");
}

struct XcbTrenner {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
}  // namespace

QString Freigabepruefung::Stand::belegzeile() const {
  return QStringLiteral("APP freigabe was=") + wort(art) + QStringLiteral(" stand=") + janein(erteilt) +
         QStringLiteral(" gefragt=") + janein(gefragt);
}

std::vector<Freigabepruefung::Stand> Freigabepruefung::fuerAnzeige(const std::optional<QString>& anzeige) {
  const QByteArray name = anzeige ? anzeige->toLocal8Bit() : QByteArray();
  std::unique_ptr<xcb_connection_t, XcbTrenner> verbindung(xcb_connect(anzeige ? name.constData() : nullptr, nullptr));
  const bool erreichbar = verbindung && xcb_connection_has_error(verbindung.get()) == 0;
  bool xtest = false;
  if (erreichbar) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(verbindung.get(), &xcb_test_id);
    xtest = ext != nullptr && ext->present != 0;
  }
  return {Stand{Freigabeart::bedienungshilfen, xtest, false}, Stand{Freigabeart::bildschirmaufnahme, erreichbar, false}};
}

std::vector<Freigabepruefung::Stand> Freigabepruefung::vorHostSitzung() {
  return fuerAnzeige(std::nullopt);
}

bool Aufnahmefehler::istFehlendeFreigabe(const QString& text) {
  return text.contains(QStringLiteral("ScreenCaptureKit")) && text.contains(QStringLiteral("Bildschirmaufnahme"));
}

QString Quarantaene::Ergebnis::belegzeile(const QString& datei) const {
  if (gesetzt()) return QStringLiteral("QUARANTAENE gesetzt=ja datei=") + datei;
  return QStringLiteral("QUARANTAENE gesetzt=nein grund=") + *nichtGesetztGrund + QStringLiteral(" datei=") + datei;
}

Quarantaene::Ergebnis Quarantaene::setzen(const QString& pfad) {
  if (!QFileInfo::exists(pfad)) return {QStringLiteral("datei_fehlt")};
  const QByteArray p = QFile::encodeName(pfad);
  static const char wert[] = "download;Telvarin";
  if (::setxattr(p.constData(), attribut, wert, sizeof wert - 1, 0) != 0) return {Systemfehler::posix(errno).grund()};
  return {};
}

}  // namespace telvarin::kern
