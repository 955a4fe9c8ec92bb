#pragma once
// A TLS server on 127.0.0.1 for the download tests: a self-signed certificate for "localhost",
// one canned response per connection ("%PORT" in it becomes the server's port), with or without
// TLS's close_notify at the end.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include "basis/openssl.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace telvarin::kern {

// A TLS server on 127.0.0.1 with a self-signed certificate for "localhost"; it answers each
// connection with the next of its canned responses and remembers the request lines.
class Tlsdiener {
 public:
  // mitAbschluss false: the server closes the connection without TLS's close_notify.
  explicit Tlsdiener(std::vector<QByteArray> antworten, bool mitAbschluss = true)
      : antworten_(std::move(antworten)), mitAbschluss_(mitAbschluss) {
    schluessel_.reset(EVP_EC_gen("P-256"));
    zertifikat_.reset(X509_new());
    X509_set_version(zertifikat_.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(zertifikat_.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(zertifikat_.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(zertifikat_.get()), 3600);
    X509_NAME* name = X509_get_subject_name(zertifikat_.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    X509_set_issuer_name(zertifikat_.get(), name);
    X509_set_pubkey(zertifikat_.get(), schluessel_.get());
    basis::X509ErweiterungGriff san(X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "DNS:localhost"));
    X509_add_ext(zertifikat_.get(), san.get(), -1);
    X509_sign(zertifikat_.get(), schluessel_.get(), EVP_sha256());
    ctx_.reset(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_use_certificate(ctx_.get(), zertifikat_.get());
    SSL_CTX_use_PrivateKey(ctx_.get(), schluessel_.get());

    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t l = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l);
    port_ = ntohs(a.sin_port);
    faden_ = std::thread([this] { bedienen(); });
  }
  ~Tlsdiener() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    faden_.join();
  }
  int port() const { return port_; }
  QString pemDatei(const QTemporaryDir& ordner) const {
    const QString pfad = ordner.filePath("vertrauen.pem");
    FILE* f = std::fopen(pfad.toLocal8Bit().constData(), "w");
    PEM_write_X509(f, zertifikat_.get());
    std::fclose(f);
    return pfad;
  }
  QList<QByteArray> anfragen;  // read after the downloads are done

 private:
  void bedienen() {
    for (const QByteArray& antwort : antworten_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      basis::SslGriff ssl(SSL_new(ctx_.get()));
      SSL_set_fd(ssl.get(), c);
      if (SSL_accept(ssl.get()) == 1) {
        QByteArray anfrage;
        char puffer[4096];
        while (!anfrage.contains("\r\n\r\n")) {
          const int n = SSL_read(ssl.get(), puffer, sizeof puffer);
          if (n <= 0) break;
          anfrage.append(puffer, n);
        }
        anfragen << anfrage.left(anfrage.indexOf("\r\n"));
        // "%PORT" stands for the server's own port, five digits like the placeholder, so that a
        // response can point back at the server and keep its length.
        const QByteArray text = QByteArray(antwort).replace("%PORT", QByteArray::number(port_).rightJustified(5, '0'));
        SSL_write(ssl.get(), text.constData(), static_cast<int>(text.size()));
        if (mitAbschluss_) SSL_shutdown(ssl.get());
      }
      ::close(c);
    }
  }

  std::vector<QByteArray> antworten_;
  bool mitAbschluss_;
  basis::PkeyGriff schluessel_;
  basis::X509Griff zertifikat_;
  basis::SslCtxGriff ctx_;
  int fd_ = -1;
  int port_ = 0;
  std::thread faden_;
};

inline QUrl adresse(const Tlsdiener& d, const char* pfad) {
  return QUrl(QStringLiteral("https://localhost:%1%2").arg(d.port()).arg(QString::fromLatin1(pfad)));
}

}  // namespace telvarin::kern
