// The clipboard shim against another X client on a private server, and the main queue.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mainqueue/mainqueue.hpp"
#include "pb.h"
#include "umgebung.hpp"
#include "warten.hpp"
#include "xvfb.hpp"

namespace {

using namespace std::chrono_literals;

// Another program on the same server: it can own the clipboard with a text (or with a picture
// only), hand the text over whole or in pieces (the INCR protocol large texts use), and read the
// clipboard as UTF-8, as desktop programs do.
class AndererClient {
 public:
  AndererClient() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) {
      xcb_disconnect(c_);
      throw std::runtime_error("the other client found no X server");
    }
    const auto* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    fenster_ = xcb_generate_id(c_);
    const std::uint32_t maske = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, fenster_, s->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &maske);
    clipboard_ = atom("CLIPBOARD");
    utf8_ = atom("UTF8_STRING");
    png_ = atom("image/png");
    incr_ = atom("INCR");
    ziel_ = atom("ANDERER_ZIEL");
  }
  ~AndererClient() {
    if (diener_.joinable()) {
      ende_ = true;  // and a message to its own window wakes the serving thread
      xcb_client_message_event_t e{};
      e.response_type = XCB_CLIENT_MESSAGE;
      e.format = 32;
      e.window = fenster_;
      xcb_send_event(c_, 0, fenster_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
      xcb_flush(c_);
      diener_.join();
    }
    xcb_disconnect(c_);
  }

  // Owns the clipboard; a text of nullopt offers only a picture. A piece size above 0 hands the
  // text over in pieces of that size.
  void besitzen(std::optional<std::string> text, std::size_t stueck = 0) {
    text_ = std::move(text);
    stueck_ = stueck;
    xcb_set_selection_owner(c_, fenster_, clipboard_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    diener_ = std::thread([this] { dienen(); });
  }

  std::optional<std::string> lesen() {
    xcb_convert_selection(c_, fenster_, clipboard_, utf8_, ziel_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    while (xcb_generic_event_t* e = xcb_wait_for_event(c_)) {
      const bool antwort = (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
      const auto property = reinterpret_cast<xcb_selection_notify_event_t*>(e)->property;
      std::free(e);
      if (!antwort) continue;
      if (property == XCB_NONE) return std::nullopt;
      auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 1, fenster_, ziel_, utf8_, 0, 1 << 20), nullptr);
      std::string text(static_cast<const char*>(xcb_get_property_value(r)),
                       static_cast<std::size_t>(xcb_get_property_value_length(r)));
      std::free(r);
      return text;
    }
    return std::nullopt;
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const auto a = r->atom;
    std::free(r);
    return a;
  }

  void dienen() {
    while (!ende_) {
      xcb_generic_event_t* e = xcb_wait_for_event(c_);
      if (!e) return;
      if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
        const auto a = *reinterpret_cast<xcb_selection_request_event_t*>(e);
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.requestor = a.requestor;
        n.selection = a.selection;
        n.target = a.target;
        n.time = a.time;
        if (a.target == utf8_ && text_ && stueck_ > 0) {
          // Announces the pieces; the first follows once the requestor deleted the announcement.
          const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
          xcb_change_window_attributes(c_, a.requestor, XCB_CW_EVENT_MASK, &mask);
          const auto groesse = static_cast<std::uint32_t>(text_->size());
          xcb_change_property(c_, XCB_PROP_MODE_REPLACE, a.requestor, a.property, incr_, 32, 1, &groesse);
          empfaenger_ = a.requestor;
          empfangs_property_ = a.property;
          gesendet_ = 0;
          n.property = a.property;
        } else if (a.target == utf8_ && text_) {
          xcb_change_property(c_, XCB_PROP_MODE_REPLACE, a.requestor, a.property, utf8_, 8,
                              static_cast<std::uint32_t>(text_->size()), text_->data());
          n.property = a.property;
        } else if (a.target == png_ && !text_) {
          const char bild[] = "\x89PNG";
          xcb_change_property(c_, XCB_PROP_MODE_REPLACE, a.requestor, a.property, png_, 8, 4, bild);
          n.property = a.property;
        }
        xcb_send_event(c_, 0, a.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
        xcb_flush(c_);
      } else if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        if (p->window == empfaenger_ && p->atom == empfangs_property_ && p->state == XCB_PROPERTY_DELETE &&
            gesendet_ <= text_->size()) {
          // The next piece; an empty one after the last ends the transfer.
          const std::size_t n = std::min(stueck_, text_->size() - gesendet_);
          xcb_change_property(c_, XCB_PROP_MODE_REPLACE, empfaenger_, empfangs_property_, utf8_, 8,
                              static_cast<std::uint32_t>(n), text_->data() + gesendet_);
          gesendet_ += n == 0 ? 1 : n;
          xcb_flush(c_);
        }
      }
      std::free(e);
    }
  }

  xcb_connection_t* c_;
  xcb_window_t fenster_;
  xcb_atom_t clipboard_, utf8_, png_, incr_, ziel_;
  std::optional<std::string> text_;
  std::size_t stueck_ = 0;
  xcb_window_t empfaenger_ = XCB_NONE;
  xcb_atom_t empfangs_property_ = XCB_NONE;
  std::size_t gesendet_ = 0;
  std::atomic<bool> ende_{false};
  std::thread diener_;
};

struct Inhalt {
  int ergebnis;
  std::string text;
  int64_t zaehler;
};

Inhalt ablage_lesen() {
  char* text = nullptr;
  int32_t len = -1;
  Inhalt i{0, {}, -2};
  i.ergebnis = pb_lesen(&text, &len, &i.zaehler);
  if (i.ergebnis == 0) {
    i.text.assign(text, static_cast<std::size_t>(len));
    EXPECT_EQ(text[len], '\0');
    pb_frei(text);
  }
  return i;
}

// The change count once it differs from vorher (or 2 s passed).
int64_t zaehler_nach(int64_t vorher) {
  int64_t z = vorher;
  testsupport::warte_bis([&] { return (z = pb_zaehler()) != vorher; }, 2s, 5ms);
  return z;
}

int64_t schreiben(const std::string& s) { return pb_schreiben(s.data(), static_cast<int32_t>(s.size())); }

TEST(Pb, TextWeSetIsReadByAnotherClient) {
  REQUIRE_XVFB();
  const int64_t vorher = pb_zaehler();
  ASSERT_GE(vorher, 0);
  const std::string text = "Grüße aus Zürich — 👋\n\tzweite Zeile";
  const int64_t z = schreiben(text);
  EXPECT_EQ(z, vorher + 1);
  EXPECT_EQ(pb_zaehler(), z);

  AndererClient anderer;
  EXPECT_EQ(anderer.lesen(), text);
  const auto i = ablage_lesen();  // our own text, as the pasteboard holds it
  EXPECT_EQ(i.ergebnis, 0);
  EXPECT_EQ(i.text, text);
  EXPECT_EQ(i.zaehler, z);
  EXPECT_EQ(pb_zaehler(), z);  // reading changes nothing
}

TEST(Pb, TextAnotherClientSetsIsReadByUs) {
  REQUIRE_XVFB();
  ASSERT_GE(schreiben("unser Text"), 0);
  const int64_t vorher = pb_zaehler();
  AndererClient anderer;
  anderer.besitzen("Ünïcödé € ✓");
  const int64_t z = zaehler_nach(vorher);
  EXPECT_EQ(z, vorher + 1);
  const auto i = ablage_lesen();
  EXPECT_EQ(i.ergebnis, 0);
  EXPECT_EQ(i.text, "Ünïcödé € ✓");
  EXPECT_EQ(i.zaehler, z);
  // Our next text takes the clipboard back and counts once more.
  EXPECT_EQ(schreiben("wieder unser"), z + 1);
  EXPECT_EQ(ablage_lesen().text, "wieder unser");
}

TEST(Pb, ALargeTextComingInPiecesIsReadWhole) {
  REQUIRE_XVFB();
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += "Zeile " + std::to_string(i) + " — äöü\n";
  const int64_t vorher = pb_zaehler();
  AndererClient anderer;
  anderer.besitzen(text, 65536);
  ASSERT_GT(zaehler_nach(vorher), vorher);
  const auto i = ablage_lesen();
  EXPECT_EQ(i.ergebnis, 0);
  EXPECT_EQ(i.text.size(), text.size());
  EXPECT_TRUE(i.text == text);
}

TEST(Pb, ALargeTextWeSetIsHandedOverWhole) {
  REQUIRE_XVFB();
  std::string text(1048576, 'x');
  text.replace(1000, 2, "ß");
  ASSERT_GE(schreiben(text), 0);
  AndererClient anderer;
  const auto gelesen = anderer.lesen();
  ASSERT_TRUE(gelesen);
  EXPECT_TRUE(*gelesen == text);
}

TEST(Pb, EveryWriteCountsOnce) {
  REQUIRE_XVFB();
  const int64_t start = pb_zaehler();
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(schreiben("gleich"), start + i);  // the same text too
}

TEST(Pb, AClipboardWithoutTextReadsAsNoString) {
  REQUIRE_XVFB();
  const int64_t vorher = pb_zaehler();
  AndererClient anderer;
  anderer.besitzen(std::nullopt);
  const int64_t z = zaehler_nach(vorher);
  ASSERT_GT(z, vorher);
  char* text = reinterpret_cast<char*>(0x1);
  int32_t len = 77;
  int64_t zaehler = -5;
  EXPECT_EQ(pb_lesen(&text, &len, &zaehler), 1);
  EXPECT_EQ(zaehler, z);  // the count is reported all the same
  EXPECT_EQ(text, reinterpret_cast<char*>(0x1));
  EXPECT_EQ(len, 77);
}

TEST(Pb, LengthsAndBytesThatAreNoText) {
  REQUIRE_XVFB();
  ASSERT_GE(schreiben("vorher"), 0);
  const int64_t z = pb_zaehler();
  // Bytes that are not UTF-8 leave the clipboard as it was.
  for (const std::string kaputt : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
    EXPECT_EQ(schreiben(kaputt), -1);
  }
  EXPECT_EQ(pb_schreiben(nullptr, 3), -1);
  EXPECT_EQ(pb_zaehler(), z);
  EXPECT_EQ(ablage_lesen().text, "vorher");
  // A negative length sets the empty text.
  EXPECT_EQ(pb_schreiben("abc", -4), z + 1);
  const auto i = ablage_lesen();
  EXPECT_EQ(i.ergebnis, 0);
  EXPECT_EQ(i.text, "");
  // Only len bytes count, embedded NUL included.
  EXPECT_EQ(pb_schreiben("a\0bcd", 3), z + 2);
  EXPECT_EQ(ablage_lesen().text, std::string("a\0b", 3));
  pb_frei(nullptr);
}

// The clipboard is opened once per process and kept, but not past its desktop: when DISPLAY names
// another server, the calls go there, and back to the first one when DISPLAY names it again.
TEST(Pb, TheClipboardFollowsDisplayToAnotherServerAndBack) {
  REQUIRE_XVFB();
  ASSERT_GE(schreiben("auf dem ersten"), 0);  // opened on the first server
  {
    testsupport::XServer zweiter;
    ASSERT_FALSE(zweiter.display().empty()) << zweiter.fehler();
    const testsupport::UmgebungAufZeit dort({{"DISPLAY", zweiter.display()}});
    EXPECT_EQ(ablage_lesen().ergebnis, 1);  // nothing on the second server's clipboard
    ASSERT_GE(schreiben("auf dem zweiten"), 0);
    AndererClient anderer;
    EXPECT_EQ(anderer.lesen(), "auf dem zweiten");
  }
  ASSERT_GE(schreiben("wieder auf dem ersten"), 0);
  AndererClient anderer;
  EXPECT_EQ(anderer.lesen(), "wieder auf dem ersten");
}

TEST(MainQueue, WorkFromOtherThreadsWaitsForTheMainThreadAndRunsInOrder) {
  std::vector<int> reihenfolge;
  std::mutex mu;
  const auto merken = [&](int i) {
    return [&, i] {
      EXPECT_EQ(pb_ist_main_thread(), 1);
      std::lock_guard lock(mu);
      reihenfolge.push_back(i);
    };
  };
  std::atomic<int> fertig{0};
  std::vector<std::thread> faeden;
  // One thread queues three pieces in order, the last waiting for its turn; two more threads wait too.
  faeden.emplace_back([&] {
    EXPECT_EQ(pb_ist_main_thread(), 0);
    EXPECT_EQ(pb_mainqueue_pumpen(10), 0);  // returns at once off the main thread
    shim::mainqueue::einreihen(merken(0));
    shim::mainqueue::einreihen(merken(1));
    shim::mainqueue::ausfuehren(merken(2));
    ++fertig;
  });
  for (int i = 3; i < 5; ++i)
    faeden.emplace_back([&, i] {
      shim::mainqueue::ausfuehren(merken(i));
      ++fertig;
    });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(fertig, 0);  // nobody serves the queue yet
  EXPECT_EQ(pb_ist_main_thread(), 1);
  const auto ende = std::chrono::steady_clock::now() + 5s;
  while (fertig < 3 && std::chrono::steady_clock::now() < ende) EXPECT_EQ(pb_mainqueue_pumpen(0.05), 1);
  for (auto& f : faeden) f.join();
  // Each piece ran once; those of one thread in the order it queued them.
  std::vector<int> alle = reihenfolge, eines;
  std::copy_if(reihenfolge.begin(), reihenfolge.end(), std::back_inserter(eines), [](int i) { return i < 3; });
  std::sort(alle.begin(), alle.end());
  EXPECT_EQ(alle, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(eines, (std::vector<int>{0, 1, 2}));
}

TEST(MainQueue, TheServiceServesWithoutTheMainThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        pb_mainqueue_dienst_starten();
        pb_mainqueue_dienst_starten();  // once is enough
        std::vector<int> reihenfolge;
        std::thread t([&] {
          for (int i = 0; i < 5; ++i)
            shim::mainqueue::ausfuehren([&, i] {
              // Work calling back into the queue runs at once instead of waiting for itself.
              shim::mainqueue::ausfuehren([&, i] { reihenfolge.push_back(i); });
            });
        });
        t.join();
        std::exit(reihenfolge == std::vector<int>{0, 1, 2, 3, 4} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PbOhneServer, EveryCallFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":4711", 1);
        int64_t zaehler = 0;
        char* text = nullptr;
        const bool ok = pb_zaehler() == -1 && pb_schreiben("a", 1) == -1 && pb_lesen(&text, nullptr, &zaehler) == 2 &&
                        zaehler == -1 && text == nullptr;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
