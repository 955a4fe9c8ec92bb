// The seals on what two admitted peers send each other: only the peer's own message, unchanged and
// not taken before, passes; anybody else's (another session's key, the receiver's own direction, a
// message changed on its way or replayed) is refused with its reason.
#include "hilfen_zugang.hpp"
#include "quandel/zugang/pake.hpp"
#include "quandel/signalisierung/signal.hpp"
#include "signalisierung/siegel.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using namespace quandel;
using siegel::Urteil;
using S = signal::Signal;
using testhilfe::bytes;

// Both sides' seal keys after a whole exchange: the host calls, the viewer is called.
struct Schluesselpaar {
  // In each set, eigener is the key for what that side sends and fremder the key for checking what
  // it receives, so a seal made with viewer.eigener is checked with host.fremder.
  pake::PakeGate::Signalschluessel host, viewer;
};

// Runs both gates in one process and hands each side's output straight to the other. The steps use
// EXPECT because the ASSERT macros return nothing and don't compile in a function that returns a
// value.
Schluesselpaar austauschen(std::string_view passwort) {
  // The second party string is split into two literals because a hex escape takes every hex digit
  // after it: written in one piece, the "c" of "code" would be read into \x1f.
  auto a = pake::PakeGate::anrufer(bytes(passwort), "111222333",
                                   "444555666\x1f"
                                   "code",
                                   "FP:HOST");
  EXPECT_TRUE(a.has_value());
  auto b = pake::PakeGate::angerufener(bytes(passwort), "FP:HOST", a->nachricht.spake, a->nachricht.parteien);
  EXPECT_TRUE(b.has_value());
  // The caller can answer only once it has the viewer's SPAKE message and confirmation; its own
  // confirmation and binding must then be taken by the viewer before the viewer makes its closing
  // binding.
  const auto bindung = a->gate.anrufer_hallo_empfangen(b->nachricht.spake, b->nachricht.bestaetigung);
  EXPECT_TRUE(bindung.has_value());
  EXPECT_TRUE(b->gate.angerufener_bindung_empfangen(bindung->bestaetigung, bindung->bindung).has_value());
  // The viewer's binding arrives before the host has been told the remote fingerprint, so the
  // state is still Offen. Naming the same "FP:VIEWER" afterwards turns it into Geoeffnet, and only
  // then are the keys fetched.
  EXPECT_EQ(a->gate.anrufer_bindung_empfangen(b->gate.angerufener_finale("FP:VIEWER").bindung).value(),
            pake::Bindung::Offen);
  EXPECT_EQ(a->gate.anrufer_remote_fp("FP:VIEWER").value(), pake::Bindung::Geoeffnet);
  return {a->gate.signalschluessel().value(), b->gate.signalschluessel().value()};
}

// The viewer's ICE restart offer to the host, as its writer sends it.
S neustart_angebot(std::string_view ufrag = "neu") {
  // The ufrag is the one part that varies, so two offers from here differ in their ICE credentials
  // and nothing else.
  const auto sdp = "v=0\r\na=ice-ufrag:" + std::string(ufrag) + "\r\na=fingerprint:sha-256 AB:CD\r\n";
  // The addressee is grouped with spaces while the sealers below are given "111222333"; the offer
  // has to be sealed all the same. The empty sender is what the relay fills in.
  return S{
      S::Offer{"111 222 333", "", signal::als_wert(signal::RTCSessionDescription{signal::RTCSdpType::Offer, sdp})}};
}

// What arrives: the text the sender wrote, read by the relay, stamped with the sender's number and
// written again, then read by the receiver.
S ueber_die_vermittlung(const S& gesendet) {
  // The sender is stamped after sealing, so the seal passes only if it leaves that field out.
  // Works for offers alone: std::get throws for any other kind of message.
  auto s = signal::lesen(signal::schreiben(gesendet)).value();
  std::get<S::Offer>(s.wert).from = "444555666";
  return signal::lesen(signal::schreiben(s)).value();
}

TEST(Siegel, BeideSeitenLeitenDieselbenSchluesselAbJeRichtungEinenAnderen) {
  const auto k = austauschen("AbCd2345");
  EXPECT_EQ(k.host.eigener, k.viewer.fremder);
  EXPECT_EQ(k.host.fremder, k.viewer.eigener);
  EXPECT_NE(k.host.eigener, k.host.fremder);
  // Another exchange with the same password has keys of its own.
  EXPECT_NE(austauschen("AbCd2345").host.eigener, k.host.eigener);
}

TEST(Siegel, NurDieUnveraenderteNachrichtDesGegenuebersGilt) {
  const auto k = austauschen("AbCd2345");
  // Same password, second exchange: a seal from there must fail here, so knowing the password is
  // not enough without this session's key.
  const auto fremde = austauschen("AbCd2345");
  siegel::Siegler viewer(k.viewer.eigener, "111222333");
  const auto echt = ueber_die_vermittlung(viewer.versiegeln(neustart_angebot()));
  ASSERT_TRUE(echt.siegel.has_value());

  // Changes a copy, because the cases all start from the same sealed message.
  const auto mit = [](const S& s, auto aendern) {
    auto t = s;
    aendern(t);
    return t;
  };
  struct Fall {
    const char* name;
    S nachricht;
    // The key the receiver checks with: host.fremder throughout, except where the host's own key
    // stands in to model its own message coming back.
    siegel::Schluessel pruefschluessel;
    Urteil erwartet;
  };
  const std::vector<Fall> faelle{
      {"as sealed, its sender stamped by the relay", echt, k.host.fremder, Urteil::echt},
      {"the seal left out", mit(echt, [](S& s) { s.siegel.reset(); }), k.host.fremder, Urteil::ohne_siegel},
      {"sealed under another session's key",
       ueber_die_vermittlung(siegel::Siegler(fremde.viewer.eigener, "111222333").versiegeln(neustart_angebot())),
       k.host.fremder, Urteil::mac_falsch},
      {"the receiver's own direction (a message of its own sent back)", echt, k.host.eigener, Urteil::mac_falsch},
      {"other ICE credentials under the same seal",
       mit(echt,
           [](S& s) {
             // Only the payload is swapped; addresses, count and MAC stay, so the refusal shows
             // that the MAC covers the payload.
             std::get<S::Offer>(s.wert).payload = std::get<S::Offer>(neustart_angebot("fremd").wert).payload;
           }),
       k.host.fremder, Urteil::mac_falsch},
      {"another number in the count", mit(echt, [](S& s) { ++s.siegel->n; }), k.host.fremder, Urteil::mac_falsch},
      {"an answer in place of the offer",
       mit(echt,
           [](S& s) {
             // o points into the variant being replaced. This holds because the Answer is built
             // with its own copies before the assignment destroys the offer. All three fields stay
             // equal, so the kind of message alone breaks the MAC.
             const auto& o = std::get<S::Offer>(s.wert);
             s.wert = S::Answer{o.to, o.from, o.payload};
           }),
       k.host.fremder, Urteil::mac_falsch},
      {"the MAC in capitals",
       mit(echt,
           [](S& s) {
             // The MAC's text has to match exactly, letter case included. The cast is needed
             // because toupper is undefined for negative char values.
             for (auto& c : s.siegel->mac) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
           }),
       k.host.fremder, Urteil::mac_falsch},
      {"the MAC cut short", mit(echt, [](S& s) { s.siegel->mac.pop_back(); }), k.host.fremder, Urteil::mac_falsch},
      {"a ring as sealed, with the relay's word on its caller",
       mit(viewer.versiegeln(S{S::Klingel{"111222333", "", "code", {}}}),
           [](S& s) {
             // from, netz and bewiesen are set after sealing and the ring still passes, so the MAC
             // must not cover them; including one would make every ring changed by the relay fail.
             auto& ring = std::get<S::Klingel>(s.wert);
             ring.from = "444555666";
             ring.netz = "0123456789abcdef";
             ring.bewiesen = true;
             s = signal::lesen(signal::schreiben(s)).value();
           }),
       k.host.fremder, Urteil::echt},
      {"no MAC", mit(echt, [](S& s) { s.siegel->mac.clear(); }), k.host.fremder, Urteil::mac_falsch},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // A new checker for each case: most cases carry the same number, and a shared checker would
    // answer wiederholt once the first had passed.
    siegel::Pruefer host(f.pruefschluessel);
    EXPECT_EQ(host.pruefen(f.nachricht), f.erwartet);
    // Only an accepted message switches this on; a refused one leaves it false.
    EXPECT_EQ(host.versiegelt(), f.erwartet == Urteil::echt);
  }
}

TEST(Siegel, JedeNummerGiltEinmalUndNurAufwaerts) {
  const auto k = austauschen("AbCd2345");
  siegel::Siegler viewer(k.viewer.eigener, "111222333");
  std::vector<S> gesendet;
  // One sealer numbers them in order from 1, so gesendet[i] carries n = i + 1.
  for (const auto* ufrag : {"a", "b", "c", "d"})
    gesendet.push_back(ueber_die_vermittlung(viewer.versiegeln(neustart_angebot(ufrag))));
  ASSERT_EQ(gesendet[3].siegel->n, 4u);

  struct Fall {
    const char* name;
    std::vector<std::size_t> ankunft;  // indices into gesendet, in the order they arrive
    std::vector<Urteil> erwartet;
  };
  // A number passes if it is above the last one taken. Arrival {2, 1, 3} means n = 3, 2, 4: 3
  // passes, 2 is refused, 4 passes. {0, 3} means 1 then 4, and the jump is allowed.
  const std::vector<Fall> faelle{
      {"in order", {0, 1, 2, 3}, {Urteil::echt, Urteil::echt, Urteil::echt, Urteil::echt}},
      {"one replayed at once", {0, 0}, {Urteil::echt, Urteil::wiederholt}},
      {"an older one after a newer", {2, 1, 3}, {Urteil::echt, Urteil::wiederholt, Urteil::echt}},
      {"gaps (lost with a dropped relay connection)", {0, 3}, {Urteil::echt, Urteil::echt}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    siegel::Pruefer host(k.host.fremder);
    std::vector<Urteil> urteile;
    for (const auto i : f.ankunft) urteile.push_back(host.pruefen(gesendet[i]));
    EXPECT_EQ(urteile, f.erwartet);
  }
}

TEST(Siegel, VersiegeltWirdNurWasZumGegenueberGeht) {
  const auto k = austauschen("AbCd2345");
  siegel::Siegler host(k.host.eigener, "444555666");
  // The addressee decides, not the kind of message: the same Fehler type stays unsealed for
  // 777888999 and is sealed for the peer 444555666, with or without spaces in the number.
  const std::vector<std::pair<S, bool>> faelle{
      {S{S::Register{"111222333"}}, false},
      {S{S::Fehler{"besetzt", "Zugang verweigert", "777888999", "111222333"}}, false},
      {S{S::Ice{"444 555 666", "111222333", basis::json::Value()}}, true},
      {S{S::Fehler{"freigabe_beendet", "Zugang verweigert", "444555666", "111222333"}}, true},
  };
  std::uint64_t n = 0;
  for (const auto& [s, versiegelt] : faelle) {
    SCOPED_TRACE(signal::schreiben(s));
    const auto aus = host.versiegeln(s);
    EXPECT_EQ(aus.siegel.has_value(), versiegelt);
    if (!versiegelt) continue;
    // n grows only for sealed messages, so the Ice expects 1 and the last Fehler 2: messages that
    // go out unsealed use up no number.
    EXPECT_EQ(aus.siegel->n, ++n);
    // What the writer sends reads back with its seal, and the peer takes it.
    siegel::Pruefer viewer(k.viewer.fremder);
    EXPECT_EQ(viewer.pruefen(signal::lesen(signal::schreiben(aus)).value()), Urteil::echt);
  }
}

}  // namespace
