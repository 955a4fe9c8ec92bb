/* The C interface of the Telvarin core (libquandel.so). The only header an application includes
 * (with basis/eingabecodes.h, the input's numbers, which it includes itself; the quandel target
 * names both folders); it compiles as C (C11) and as C++. No function throws or aborts: pointers
 * are checked, NULL and text that is not valid UTF-8 count as empty, failures come back as small
 * results or as events of kind QUANDEL_EV_FEHLER. */
#ifndef QUANDEL_H
#define QUANDEL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "basis/eingabecodes.h"

#if defined(QUANDEL_BAUT_BIBLIOTHEK)
#define QUANDEL_API __attribute__((visibility("default")))
#else
#define QUANDEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The connect record; read only during quandel_verbinden, every string is copied. */
typedef struct QuandelKonfig {
  const char *eigene_id;     /* own device number; required */
  const char *ziel_id;       /* peer's device number; required unless wartet_auf_klingeln */
  const char *signaling_url; /* ws:// or wss:// URL of the signalling server */
  const char *stun;          /* STUN servers, comma-separated */
  const char *turn;          /* TURN servers, comma-separated */
  const char *turn_benutzer;
  const char *turn_passwort;
  int32_t rolle;              /* 1: this side shares its screen (host); other values: viewer */
  int32_t zugangsart;         /* 0 fixed password, 1 one-time code, 2 both */
  const char *geheimnis;      /* the secret as typed */
  const char *zugang_datei;   /* access-file path; empty: default path */
  const char *zertifikat;     /* lasting DTLS certificate; empty: none */
  const char *bekannte;       /* known-peers file; empty: none */
  const char *empfangsordner; /* folder for received files; empty: default folder */
  int32_t modus;              /* clipboard at start: 0 off, 1 on, other values automatic (pass -1) */
  bool nur_relay;             /* relayed ICE candidates only */
  bool zeilen;                /* forward log lines as QUANDEL_EV_ZEILE events */
  bool wartet_auf_klingeln;   /* this side waits for a ring */
  bool klingelt;              /* this side rings the peer */
} QuandelKonfig;

typedef enum QuandelEvArt {
  QUANDEL_EV_ZUSTAND = 1,
  QUANDEL_EV_EINMALCODE = 2,
  QUANDEL_EV_SICHERHEIT = 3,
  QUANDEL_EV_GEOMETRIE = 4,
  QUANDEL_EV_WEG = 5,
  QUANDEL_EV_ZWISCHENABLAGE = 6,
  QUANDEL_EV_DATEI = 7,
  QUANDEL_EV_FREIGABE_FEHLT = 8,
  QUANDEL_EV_FEHLER = 9, /* text1 the reason word, text2 its text; a 1: c holds seconds ("id_belegt": how
                          * long the relay keeps the number for another device key unless it is used) */
  QUANDEL_EV_ZEILE = 10,
  QUANDEL_EV_KLINGEL = 11
} QuandelEvArt;

/* One event; it and its texts are valid only during the callback. */
typedef struct QuandelEreignis {
  int32_t art; /* a QuandelEvArt value */
  int32_t a;
  int32_t b;
  uint64_t c;
  uint64_t d;
  const char *text1; /* NUL-terminated UTF-8 or NULL */
  const char *text2;
} QuandelEreignis;

/* Called synchronously on the thread that raised the event, possibly on several threads at once.
 * Copy what you need and return quickly. NULL drops every event. */
typedef void (*QuandelRueckruf)(void *kontext, const QuandelEreignis *ereignis);

typedef struct QuandelSitzung QuandelSitzung;

#if defined(__cplusplus)
#define QUANDEL_LAYOUT_PRUEFEN(bedingung, text) static_assert(bedingung, text)
#else
#define QUANDEL_LAYOUT_PRUEFEN(bedingung, text) _Static_assert(bedingung, text)
#endif

/* The application and the core must agree on both records byte for byte (LP64 layout). */
#if UINTPTR_MAX == UINT64_MAX
QUANDEL_LAYOUT_PRUEFEN(sizeof(QuandelKonfig) == 112, "QuandelKonfig: Groesse");
QUANDEL_LAYOUT_PRUEFEN(offsetof(QuandelKonfig, rolle) == 56, "QuandelKonfig: rolle");
QUANDEL_LAYOUT_PRUEFEN(offsetof(QuandelKonfig, geheimnis) == 64, "QuandelKonfig: geheimnis");
QUANDEL_LAYOUT_PRUEFEN(offsetof(QuandelKonfig, modus) == 104, "QuandelKonfig: modus");
QUANDEL_LAYOUT_PRUEFEN(offsetof(QuandelKonfig, klingelt) == 111, "QuandelKonfig: klingelt");
QUANDEL_LAYOUT_PRUEFEN(sizeof(QuandelEreignis) == 48, "QuandelEreignis: Groesse");
QUANDEL_LAYOUT_PRUEFEN(offsetof(QuandelEreignis, c) == 16, "QuandelEreignis: c");
QUANDEL_LAYOUT_PRUEFEN(offsetof(QuandelEreignis, text1) == 32, "QuandelEreignis: text1");
QUANDEL_LAYOUT_PRUEFEN(offsetof(QuandelEreignis, text2) == 40, "QuandelEreignis: text2");
#endif

/* Once per process, on the main thread, before the first session. */
QUANDEL_API void quandel_start(void);

/* The desktop a host shares and drives, named instead of the session's choice: "x11" (the X server
 * of DISPLAY), "gnome-wayland" (GNOME through its desktop portal), "wlroots" (sway and its kin) or
 * "portal" (the desktop portal alone: KDE Plasma and other Wayland desktops) or "kwin" (KWin's own
 * screencast and fake input, for a program a .desktop file grants them).
 * Before the first session. 0 taken; -1 no such back-end; -2 another one was chosen already. */
QUANDEL_API int32_t quandel_wirt_waehlen(const char *name);

/* The application's window the desktop's screen-sharing dialog is shown over, named as the desktop
 * portal names windows: "x11:<hex XID>" or "wayland:<xdg-foreign handle>"; NULL or "" for none.
 * Any time; the next dialog uses it. */
QUANDEL_API void quandel_freigabe_fenster(const char *fenster);

/* Prepares, on a thread of the core's own, what a viewer's first picture would otherwise wait for
 * after its ring: the process's one-time set-up of the media keys' ciphers, and the display's
 * decoder with the memory of its first pictures touched and its codec run once at the largest size
 * a host sends. Nothing goes to the network. Call it when the connect form opens: the next viewer
 * session takes what it made. Harmless when called again (a preparation no session took yet is
 * kept) and when never called. Any thread. warten_ms waits up to that long (at most 10000) for it
 * to be done; 0 or less returns at once. 1 done; 0 still under way (or it could not start). */
QUANDEL_API int32_t quandel_viewer_vorbereiten(int32_t warten_ms);

/* Starts a session; NULL when the configuration is refused (after a QUANDEL_EV_FEHLER event). */
QUANDEL_API QuandelSitzung *quandel_verbinden(const QuandelKonfig *konfig, QuandelRueckruf rueckruf, void *kontext);

/* Ends the session and frees the handle; blocks at most about five seconds. No event of this
 * session reaches the callback after it returned. Not from inside the callback. */
QUANDEL_API void quandel_trennen(QuandelSitzung *sitzung);

/* One input record of the viewer's window for the host: kind is a QuandelEingabeArt (any other
 * value counts as a move). nx, ny place pointer records as fractions of the remote picture as the
 * window shows it, 0..1 from its top left corner (the host clamps them to its screen's edges);
 * key records ignore them (pass 0).
 *   QUANDEL_EINGABE_BEWEGUNG         the pointer to nx, ny (the left or right button dragging, if
 *                                    held); a batch of moves waiting to be sent becomes its last.
 *   QUANDEL_EINGABE_LINKS_AB/_AUF,
 *   QUANDEL_EINGABE_RECHTS_AB/_AUF   the left or right button down or up at nx, ny.
 *   QUANDEL_EINGABE_RAD              a scroll at nx, ny: i1 vertical lines (wheel clicks), positive
 *                                    up; i2 horizontal lines, positive left. The host posts at most
 *                                    INP_SCROLL_MAX (100) lines per axis at once.
 *   QUANDEL_EINGABE_TASTE_AB/_AUF    a key down or up: i1 a QuandelTaste of the keys named by code
 *                                    (Return, Tab, Backspace, Escape, Enter, the arrows; only its
 *                                    low 16 bits are read), else QUANDEL_TASTE_KEINE (-1); i2 the
 *                                    QuandelModifikator mask held; text the characters the key
 *                                    types (UTF-8; a QuandelZeichen for F1-F35, Insert, forward
 *                                    Delete, Home, End, Page Up and Down). A named key travels by
 *                                    its code and its text is not sent; a key with neither is
 *                                    dropped. The host types on the way down; a key goes up with
 *                                    the code, mask and text it went down with.
 * i1, i2 and text mean nothing to the other kinds (pass 0, 0, NULL); NULL and text that is not
 * valid UTF-8 count as empty, the text is copied before the call returns.
 * The record is queued for the session's input channel and sent in call order; the call does not
 * wait for the network. Dropped without a word before the channel stands, when the host said it
 * takes no input, and (pointer and wheel records except releases) while the path is interrupted;
 * keys and releases wait for it. A NULL session drops the record. Call it on the thread the
 * window's events come on (the main thread): a key down also enters the display's typed text,
 * which is kept on the main thread and waited for from elsewhere. Not from the callbacks. */
QUANDEL_API void quandel_eingabe(QuandelSitzung *sitzung, int32_t kind, double nx, double ny, int32_t i1, int32_t i2,
                                 const char *text);
QUANDEL_API bool quandel_datei_senden(QuandelSitzung *sitzung, const char *pfad);
QUANDEL_API void quandel_zwischenablage_setzen(QuandelSitzung *sitzung, bool an);
/* The viewer's picture painted by the core into an X window: layer is the window's id carried in
 * the pointer value, (void *)(uintptr_t)xid. A refusal comes as a QUANDEL_EV_FEHLER event. */
QUANDEL_API void quandel_anzeige_setzen(QuandelSitzung *sitzung, void *layer);
QUANDEL_API void quandel_anzeige_loesen(QuandelSitzung *sitzung);

/* The viewer's picture handed to an application that paints it itself (any window system). One
 * per process, like the display: it serves every session that receives while it is taken. */
typedef struct QuandelBild {
  uint64_t folge; /* the picture's number: grows with every picture, never repeats; 0 none */
  int32_t breite;
  int32_t hoehe;
} QuandelBild;
QUANDEL_LAYOUT_PRUEFEN(sizeof(QuandelBild) == 16 && offsetof(QuandelBild, breite) == 8, "QuandelBild: Layout");

/* Handed each new picture on the core's decoding thread (and on the thread of quandel_bild_flaeche
 * when that made the last picture again): its number and size and the picture itself, lent as
 * quandel_bild_leihen lends it, so that no call back into the core is needed to paint it: pixel,
 * rows zeile bytes apart, and griff, which the callee owns from now on and gives back with
 * quandel_bild_zurueckgeben (at once, or once a newer one is painted; keeping more than one makes
 * the core take new buffers). pixel and griff are NULL when the core had no memory for a handle;
 * quandel_bild_leihen then lends it. It equals picture seit (the one before, of the same size; 0
 * unknown: it differs everywhere) except in the anzahl runs of rows at laeufe, pairs of first row
 * and number of rows, top to bottom (read during the call only): a painter that shows seit needs to
 * repaint only those. Return quickly (hand the picture to your own thread); calling the core from
 * here is not allowed, except quandel_bild_zurueckgeben. */
typedef void (*QuandelBildRueckruf)(void *kontext, uint64_t folge, int32_t breite, int32_t hoehe, const uint8_t *pixel,
                                    int32_t zeile, void *griff, uint64_t seit, const int32_t *laeufe, int32_t anzahl);

/* From now on the core keeps the newest decoded picture and hands each new one to rueckruf (when
 * not NULL); it replaces a window given with quandel_anzeige_setzen. 0 taken; -3 the core shows
 * pictures in a window of its own; -5 no decoder could be made; -4 internal failure. */
QUANDEL_API int32_t quandel_bild_abonnieren(QuandelBildRueckruf rueckruf, void *kontext);
/* Ends it (and lets a window given with quandel_anzeige_setzen go); rueckruf is not called after
 * the return. Not from inside rueckruf. */
QUANDEL_API void quandel_bild_abbestellen(void);
/* Copies the newest picture, when its number is above seit, into ziel: breite x hoehe pixels of
 * four bytes B, G, R, A (opaque), rows zeile bytes apart, groesse bytes in all. 1 copied; 0 none
 * newer; -1 not subscribed or no picture yet; -2 a newer one is there but ziel is NULL, of another
 * size than the picture or too short (make it the size *bild names and ask again). *bild (when not
 * NULL) gets the newest picture's number and size, zeros with -1. On any thread. */
QUANDEL_API int32_t quandel_bild_holen(uint64_t seit, uint8_t *ziel, size_t groesse, int32_t breite, int32_t hoehe,
                                       int32_t zeile, QuandelBild *bild);
/* Lends the newest picture, when its number is above seit, without copying it: *pixel its first of
 * breite x hoehe pixels (as *bild names them) of four bytes B, G, R, A (opaque), rows *zeile bytes
 * apart. They stay as they are until quandel_bild_zurueckgeben(*griff) (griff must not be NULL), also after
 * quandel_bild_abbestellen; newer pictures are kept meanwhile elsewhere. Paint from it and give it
 * back with the next one. 1 lent; 0 none newer; -1 not subscribed or no picture yet. *bild (when
 * not NULL) as with quandel_bild_holen. On any thread. */
QUANDEL_API int32_t quandel_bild_leihen(uint64_t seit, const uint8_t **pixel, int32_t *zeile, void **griff,
                                        QuandelBild *bild);
/* Gives a lent picture back (NULL is ignored). On any thread. */
QUANDEL_API void quandel_bild_zurueckgeben(void *griff);
/* The area, in pixels, the picture is shown in: every later picture is kept fitted into it with its
 * aspect (scaled once as it is converted), so that it can be painted as it is; 0 x 0 keeps each
 * picture's own size. Its size comes with the picture as ever. 0 set; -1 not subscribed. On any
 * thread. */
QUANDEL_API int32_t quandel_bild_flaeche(int32_t breite, int32_t hoehe);

/* Exported for completeness; they only report that they are not available. */
QUANDEL_API void quandel_anzeige_groesse(QuandelSitzung *sitzung, uint32_t breite, uint32_t hoehe);
QUANDEL_API void quandel_anzeige_setzen_win(QuandelSitzung *sitzung, intptr_t fenster, intptr_t geraet, void **aus);
QUANDEL_API void quandel_keyframe_anfordern(QuandelSitzung *sitzung);

/* 0 written, 1 password empty, 2 derivation failed, 3 writing failed, 4 internal failure. */
QUANDEL_API int32_t quandel_zugangsdatei_schreiben(const char *pfad, const char *passwort);
QUANDEL_API bool quandel_zugangsdatei_vorhanden(const char *pfad);
/* 0 valid, -1 signature does not match, -2 unreadable signature or no data. */
QUANDEL_API int32_t quandel_update_signatur_pruefen(const uint8_t *daten, size_t laenge, const char *signatur);

/* The hint shown when input cannot be posted (no X server, no XTEST), as the host's session gives it.
 * Writes at most groesse bytes with the closing NUL into ziel (none when groesse is 0) and returns
 * the hint's full length without the NUL; 0 when it could not be made. */
QUANDEL_API size_t quandel_bedienungshilfen_hinweis(char *ziel, size_t groesse);

QUANDEL_API const char *quandel_version(void);
QUANDEL_API void quandel_version_teile(int32_t *major, int32_t *minor, int32_t *patch);

#ifdef __cplusplus
}
#endif

#endif /* QUANDEL_H */
