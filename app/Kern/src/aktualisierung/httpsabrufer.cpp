/*
 * Fetches an https address on a worker thread and delivers the body, or a short error word, on the
 * thread of kontext_. holen starts the worker, laden follows redirects, and einmal makes one
 * connection per address, reads until the server ends it and lets Httpantwort::lesen split the raw
 * bytes into status, redirect target and body. The size limit applies both while reading and to
 * the decoded body. Workers post to kontext_, so it must outlive them.
 */
#include "kern/httpsabrufer.hpp"

#include "basis/libc.hpp"
#include "basis/openssl.hpp"

#include <QMetaObject>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>

namespace telvarin::kern {

namespace Httpantwort {

namespace {

// The blank line ending the headers must lie within this many bytes; a longer header block is
// refused, not cut.
constexpr qsizetype kopfHoechstens = 16 * 1024;

Abruffehler fehler(const char* text) { return Abruffehler{QString::fromLatin1(text)}; }

// A run of hex digits, at most 15 of them (so it fits 60 bits); an extension after ';' is skipped.
std::optional<std::uint64_t> hexzahl(QByteArrayView t) {
  const qsizetype semikolon = t.indexOf(';');
  if (semikolon >= 0) t = t.first(semikolon);
  t = t.trimmed();
  if (t.isEmpty() || t.size() > 15) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : t) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    n = n * 16 + static_cast<std::uint64_t>(d);
  }
  return n;
}

// Eighteen digits stay below 2^63, so neither the sum nor a later cast to a signed 64-bit size can
// overflow. A sign or any other character is refused.
std::optional<std::uint64_t> dezimal(QByteArrayView t) {
  t = t.trimmed();
  if (t.isEmpty() || t.size() > 18) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

}  // namespace

// Expects the whole response, read to its end. gerahmt is set when chunks or a length mark where
// the body stops; einmal relies on it to tell a complete body from a cut one.
boost::system::result<Teile, Abruffehler> lesen(const QByteArray& roh, std::uint64_t hoechstens) {
  const QByteArrayView alles(roh);
  const qsizetype kopfende = alles.first(std::min(alles.size(), kopfHoechstens)).indexOf("\r\n\r\n");
  if (kopfende < 0) return fehler("antwort_kopf");
  QByteArrayView kopf = alles.first(kopfende);
  QByteArrayView rumpf = alles.sliced(kopfende + 4);

  Teile t;
  qsizetype zeilenende = kopf.indexOf("\r\n");
  const QByteArrayView statuszeile = zeilenende < 0 ? kopf : kopf.first(zeilenende);
  // "HTTP/1.x NNN reason"
  if (statuszeile.size() < 12 || !statuszeile.startsWith("HTTP/1.") || statuszeile[8] != ' ') {
    return fehler("antwort_status");
  }
  // In "HTTP/1.1 200 OK" the status takes positions 9 to 11, which the length test above
  // guarantees to exist.
  const auto status = dezimal(statuszeile.sliced(9, 3));
  if (!status || (statuszeile.size() > 12 && statuszeile[12] != ' ')) return fehler("antwort_status");
  t.status = static_cast<int>(*status);

  std::optional<std::uint64_t> laenge;
  bool stueckweise = false;
  QByteArrayView rest = zeilenende < 0 ? QByteArrayView() : kopf.sliced(zeilenende + 2);
  while (!rest.isEmpty()) {
    zeilenende = rest.indexOf("\r\n");
    const QByteArrayView zeile = zeilenende < 0 ? rest : rest.first(zeilenende);
    rest = zeilenende < 0 ? QByteArrayView() : rest.sliced(zeilenende + 2);
    const qsizetype doppelpunkt = zeile.indexOf(':');
    if (doppelpunkt <= 0) return fehler("antwort_kopfzeile");
    const QByteArray name = zeile.first(doppelpunkt).toByteArray().toLower();
    const QByteArrayView wert = zeile.sliced(doppelpunkt + 1).trimmed();
    if (name == "content-length") {
      const auto n = dezimal(wert);
      // A repeated length is accepted only when it agrees with the first, since otherwise the end
      // of the body would be ambiguous.
      if (!n || (laenge && *laenge != *n)) return fehler("antwort_laenge");
      laenge = n;
    } else if (name == "transfer-encoding") {
      // Only plain chunking is decoded below, so a list such as "gzip, chunked" is refused.
      if (wert.toByteArray().toLower() != "chunked") return fehler("antwort_kodierung");
      stueckweise = true;
    } else if (name == "location") {
      t.ort = wert.toByteArray();
    }
  }

  // Chunks take precedence over a content length. The body "4", "Wiki", "0", each ended by CRLF,
  // yields "Wiki"; whatever follows the zero chunk is ignored.
  if (stueckweise) {
    while (true) {
      const qsizetype ende = rumpf.indexOf("\r\n");
      if (ende < 0) return fehler("antwort_abgebrochen");
      const auto n = hexzahl(rumpf.first(ende));
      if (!n) return fehler("antwort_stueck");
      rumpf = rumpf.sliced(ende + 2);
      if (*n == 0) break;
      // Tested before the data is appended, so the body never grows past the limit. hexzahl keeps
      // n below 2^60, so neither this sum nor n + 2 below wraps around.
      if (static_cast<std::uint64_t>(t.koerper.size()) + *n > hoechstens) return fehler("zu_gross");
      if (static_cast<std::uint64_t>(rumpf.size()) < *n + 2) return fehler("antwort_abgebrochen");
      const auto m = static_cast<qsizetype>(*n);
      if (rumpf.sliced(m, 2) != "\r\n") return fehler("antwort_stueck");
      t.koerper.append(rumpf.first(m));
      rumpf = rumpf.sliced(m + 2);
    }
    t.gerahmt = true;
    return t;
  }
  if (laenge) {
    if (*laenge > hoechstens) return fehler("zu_gross");
    // Fewer bytes than announced means the connection broke off; surplus bytes are dropped.
    if (static_cast<std::uint64_t>(rumpf.size()) < *laenge) return fehler("antwort_abgebrochen");
    t.koerper = rumpf.first(static_cast<qsizetype>(*laenge)).toByteArray();
    t.gerahmt = true;
    return t;
  }
  // Neither: the body runs to the end of the connection.
  if (static_cast<std::uint64_t>(rumpf.size()) > hoechstens) return fehler("zu_gross");
  t.koerper = rumpf.toByteArray();
  return t;
}

}  // namespace Httpantwort

namespace {

Abruffehler fehler(const QString& text) { return Abruffehler{text}; }

// Connects to one of the host's addresses; connect, reads and writes time out. None: an empty one.
basis::Deskriptor verbinden(const QByteArray& host, int port, std::chrono::seconds zeitlimit) {
  addrinfo hinweis{};
  hinweis.ai_family = AF_UNSPEC;
  hinweis.ai_socktype = SOCK_STREAM;
  addrinfo* roh = nullptr;
  if (getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hinweis, &roh) != 0) return {};
  basis::AdressenGriff liste(roh);
  // The limit holds for each socket operation, not for the whole fetch. A host with several
  // unreachable addresses can use it up once per address.
  timeval tv{static_cast<time_t>(zeitlimit.count()), 0};
  for (addrinfo* a = liste.get(); a; a = a->ai_next) {
    basis::Deskriptor fd(basis::FdNummer(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol)));
    if (!fd) continue;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);  // bounds connect() too
    if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0) return fd;
  }
  return {};
}

// A redirect is reported through weiter together with an empty body, so the caller must look at
// weiter before taking the answer as content.
Abrufer::Antwort einmal(const QUrl& adresse, std::uint64_t hoechstens, const HttpsAbrufer::Optionen& o,
                        std::optional<QByteArray>& weiter) {
  const QByteArray host = adresse.host(QUrl::FullyEncoded).toLatin1();
  const int port = adresse.port(443);
  basis::SslCtxGriff ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return fehler(QStringLiteral("tls"));
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  // A given trust file is used instead of the system's certificates, not in addition to them.
  const bool vertrauen =
      o.vertrauen ? SSL_CTX_load_verify_locations(ctx.get(), o.vertrauen->toLocal8Bit().constData(), nullptr) == 1
                  : SSL_CTX_set_default_verify_paths(ctx.get()) == 1;
  if (!vertrauen) return fehler(QStringLiteral("tls_vertrauen"));
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);

  const basis::Deskriptor sockel = verbinden(host, port, o.zeitlimit);
  if (!sockel) return fehler(QStringLiteral("verbindung"));
  // Declared after sockel and therefore destroyed first, while the descriptor it works on still
  // exists.
  basis::SslGriff ssl(SSL_new(ctx.get()));
  if (!ssl) return fehler(QStringLiteral("tls"));
  // The first call tells the server which certificate to present; the second makes verification
  // compare the name in it. Without the second, a valid certificate for a different host would
  // pass.
  SSL_set_tlsext_host_name(ssl.get(), host.constData());
  SSL_set1_host(ssl.get(), host.constData());
  SSL_set_fd(ssl.get(), sockel.get());
  if (SSL_connect(ssl.get()) != 1) {
    // OpenSSL's error queue belongs to the thread and outlives this call; a leftover entry could
    // mislead SSL_get_error on the next connection.
    ERR_clear_error();
    return fehler(QStringLiteral("tls_handshake"));
  }
  QByteArray pfad = adresse.path(QUrl::FullyEncoded).toLatin1();
  if (pfad.isEmpty()) pfad = "/";
  if (adresse.hasQuery()) pfad += '?' + adresse.query(QUrl::FullyEncoded).toLatin1();
  // "Connection: close" makes the server end the connection after the response, which is what ends
  // the read loop. Identity is requested because nothing here decompresses a body.
  const QByteArray anfrage = "GET " + pfad + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: Telvarin\r\n" +
                             "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
  if (SSL_write(ssl.get(), anfrage.constData(), static_cast<int>(anfrage.size())) != anfrage.size()) {
    return fehler(QStringLiteral("senden"));
  }
  // The headers and chunk lines add to the body; a generous margin bounds what is read.
  const std::uint64_t grenze = hoechstens + 64 * 1024 + hoechstens / 8;
  QByteArray roh;
  char puffer[16384];
  // Many servers close without TLS's close_notify; OpenSSL 3 reports that as an unexpected EOF.
  // Then only a body whose end the response itself marks can be trusted to be whole.
  bool ohneAbschluss = false;
  while (true) {
    const int n = SSL_read(ssl.get(), puffer, sizeof puffer);
    if (n <= 0) {
      // SSL_get_error looks at the error queue itself, so it has to run before the queue is
      // cleared, and the reason has to be taken out before that too.
      const int art = SSL_get_error(ssl.get(), n);
      const unsigned long grund = ERR_peek_error();
      ERR_clear_error();
      if (art == SSL_ERROR_ZERO_RETURN) break;
      if (art == SSL_ERROR_SYSCALL ||
          (art == SSL_ERROR_SSL && ERR_GET_REASON(grund) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
        ohneAbschluss = true;
        break;
      }
      return fehler(QStringLiteral("empfangen"));
    }
    roh.append(puffer, n);
    if (static_cast<std::uint64_t>(roh.size()) > grenze) return fehler(QStringLiteral("zu_gross"));
  }
  auto teile = Httpantwort::lesen(roh, hoechstens);
  if (!teile) return teile.error();
  if (ohneAbschluss && !teile->gerahmt) return fehler(QStringLiteral("tls_abgeschnitten"));
  // A 3xx status without a Location falls through and ends as an error such as "status_304".
  if (teile->status >= 300 && teile->status < 400 && teile->ort) {
    weiter = teile->ort;
    return Abrufer::inhalt({});
  }
  if (teile->status != 200) return fehler(QStringLiteral("status_") + QString::number(teile->status));
  return Abrufer::inhalt(std::move(teile->koerper));
}

}  // namespace

Abrufer::Antwort HttpsAbrufer::laden(const QUrl& start, std::uint64_t hoechstens, const Optionen& optionen) {
  QUrl adresse = start;
  // The start address and up to three redirects are loaded; a fourth redirect ends in the error
  // below. The scheme is tested on each round, so a redirect to plain http is refused before
  // connecting.
  for (int sprung = 0; sprung <= 3; ++sprung) {
    if (adresse.scheme() != QStringLiteral("https") || adresse.host().isEmpty()) {
      return fehler(QStringLiteral("nur_https"));
    }
    std::optional<QByteArray> weiter;
    auto antwort = einmal(adresse, hoechstens, optionen, weiter);
    if (!antwort || !weiter) return antwort;
    // A relative target is resolved against the address just loaded, so "/b" stays on the same
    // host.
    adresse = adresse.resolved(QUrl(QString::fromUtf8(*weiter), QUrl::StrictMode));
  }
  return fehler(QStringLiteral("zu_viele_umleitungen"));
}

HttpsAbrufer::HttpsAbrufer() : HttpsAbrufer(Optionen{}) {}

HttpsAbrufer::HttpsAbrufer(Optionen optionen) : optionen_(std::move(optionen)), kontext_(std::make_unique<QObject>()) {}

HttpsAbrufer::~HttpsAbrufer() {
  // Answers still queued for the context are dropped with it.
  for (auto& a : arbeiter_) a.faden.join();
  kontext_.reset();
}

// fertig runs from the event loop of the thread that created this object, not on the worker.
// arbeiter_ has no lock, so calls must not come from several threads at once.
void HttpsAbrufer::holen(const QUrl& adresse, std::uint64_t hoechstens, std::function<void(Antwort)> fertig) {
  // Finished workers are joined here, so the list holds only running ones and those just done.
  arbeiter_.remove_if([](Arbeiter& a) {
    if (!a.fertig->load()) return false;
    a.faden.join();
    return true;
  });
  QObject* kontext = kontext_.get();
  auto erledigt = std::make_shared<std::atomic<bool>>(false);
  // Address, limit and options are copied in, so the worker shares nothing with this object but
  // the context pointer.
  std::thread faden([adresse, hoechstens, o = optionen_, kontext, erledigt, fertig = std::move(fertig)]() mutable {
    // Held by pointer so that the queued lambda, whose captures are const, can still move the
    // answer out.
    auto antwort = std::make_shared<Antwort>(laden(adresse, hoechstens, o));
    QMetaObject::invokeMethod(
        kontext, [fertig = std::move(fertig), antwort] { fertig(std::move(*antwort)); }, Qt::QueuedConnection);
    // Set as the last step, so a join after seeing it waits only for the thread to exit and does
    // not hold up the caller of holen.
    erledigt->store(true);
  });
  arbeiter_.push_back(Arbeiter{std::move(faden), std::move(erledigt)});
}

}  // namespace telvarin::kern
