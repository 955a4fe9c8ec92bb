/* Compiled as C: the public header must be valid C, its records must have the agreed layout and
 * every function must survive NULL and garbage arguments. */
#include "quandel.h"

#include <stddef.h>
#include <string.h>

/* The numbers hold for eight-byte pointers. In QuandelEreignis, b ends at 12 but c starts at 16,
   because a 64-bit field is aligned to eight. In QuandelKonfig the four one-byte flags at 108 to
   111 fill the record exactly to 112. A field that is inserted, moved or resized makes this return
   0, before a program built against the old layout reads the wrong bytes. */
int c_layout_stimmt(void) {
  return sizeof(QuandelKonfig) == 112 && offsetof(QuandelKonfig, eigene_id) == 0 &&
         offsetof(QuandelKonfig, ziel_id) == 8 && offsetof(QuandelKonfig, signaling_url) == 16 &&
         offsetof(QuandelKonfig, stun) == 24 && offsetof(QuandelKonfig, turn) == 32 &&
         offsetof(QuandelKonfig, turn_benutzer) == 40 && offsetof(QuandelKonfig, turn_passwort) == 48 &&
         offsetof(QuandelKonfig, rolle) == 56 && offsetof(QuandelKonfig, zugangsart) == 60 &&
         offsetof(QuandelKonfig, geheimnis) == 64 && offsetof(QuandelKonfig, zugang_datei) == 72 &&
         offsetof(QuandelKonfig, zertifikat) == 80 && offsetof(QuandelKonfig, bekannte) == 88 &&
         offsetof(QuandelKonfig, empfangsordner) == 96 && offsetof(QuandelKonfig, modus) == 104 &&
         offsetof(QuandelKonfig, nur_relay) == 108 && offsetof(QuandelKonfig, zeilen) == 109 &&
         offsetof(QuandelKonfig, wartet_auf_klingeln) == 110 && offsetof(QuandelKonfig, klingelt) == 111 &&
         sizeof(QuandelEreignis) == 48 && offsetof(QuandelEreignis, art) == 0 && offsetof(QuandelEreignis, a) == 4 &&
         offsetof(QuandelEreignis, b) == 8 && offsetof(QuandelEreignis, c) == 16 &&
         offsetof(QuandelEreignis, d) == 24 && offsetof(QuandelEreignis, text1) == 32 &&
         offsetof(QuandelEreignis, text2) == 40 && sizeof(QuandelEvArt) == 4 && sizeof(QuandelBild) == 16 &&
         offsetof(QuandelBild, folge) == 0 && offsetof(QuandelBild, breite) == 8 && offsetof(QuandelBild, hoehe) == 12;
}

/* Every function with NULL; the session functions with a NULL handle. Returns 1 when every
 * result is the documented one. */
int c_alles_mit_null(void) {
  /* Each comparison yields 0 or 1 and is joined with &=, so one wrong result stays recorded while
     the remaining calls still run. For the functions without a result, coming back at all is the
     test. */
  int ok = 1;
  /* Starts as a real address, so the NULL checked after quandel_anzeige_setzen_win can only have
     been written by that call. */
  void *aus = &ok;
  /* Not a possible version number, so the 0 expected below proves that the function wrote it. */
  int32_t major = -1;
  QuandelBild bild;
  quandel_start();
  ok &= quandel_verbinden(NULL, NULL, NULL) == NULL;
  quandel_trennen(NULL);
  quandel_eingabe(NULL, 1, 0.5, 0.5, 0, 0, NULL);
  ok &= quandel_datei_senden(NULL, NULL) == false;
  quandel_zwischenablage_setzen(NULL, true);
  quandel_anzeige_setzen(NULL, NULL);
  quandel_anzeige_loesen(NULL);
  quandel_anzeige_groesse(NULL, 0, 0);
  quandel_anzeige_setzen_win(NULL, 0, 0, &aus);
  ok &= aus == NULL;
  quandel_anzeige_setzen_win(NULL, 0, 0, NULL);
  quandel_keyframe_anfordern(NULL);
  quandel_bild_abbestellen();
  ok &= quandel_bild_holen(0, NULL, 0, 0, 0, 0, NULL) == -1;
  ok &= quandel_bild_flaeche(640, 360) == -1;
  /* The nines are planted so that the next call must clear folge and breite even though it fails
     with -1; a caller never sees old numbers after a failure. */
  bild.folge = 9;
  bild.breite = 9;
  ok &= quandel_bild_holen(0, NULL, 0, 0, 0, 0, &bild) == -1 && bild.folge == 0 && bild.breite == 0;
  ok &= quandel_bild_leihen(0, NULL, NULL, NULL, NULL) == -1;
  quandel_bild_zurueckgeben(NULL);
  /* -2 means the input could not be used at all. A readable signature that does not match gives
     -1, as quandel_test.cpp checks. */
  ok &= quandel_update_signatur_pruefen(NULL, 0, NULL) == -2;
  ok &= quandel_update_signatur_pruefen(NULL, 10, "x") == -2;
  (void)quandel_zugangsdatei_vorhanden(NULL);
  /* The version stands here as a literal and again in quandel_test.cpp; both must follow when it
     is raised. */
  ok &= strcmp(quandel_version(), "0.1.11") == 0;
  quandel_version_teile(NULL, NULL, NULL);
  /* Each out pointer is optional by itself: major is filled although the other two are NULL. */
  quandel_version_teile(&major, NULL, NULL);
  ok &= major == 0;
  return ok;
}

/* A record full of garbage: invalid UTF-8 everywhere, out-of-range numbers and flags. The id
 * counts as empty, so the session is refused with an event and no handle. */
int c_muell_konfig(QuandelRueckruf rueckruf, void *kontext) {
  /* The casts are needed where char is signed, since 0xff does not fit there as a positive value. */
  static const char muell[] = {(char)0xff, (char)0xfe, (char)0xc0, (char)0x80, 0};
  QuandelKonfig k;
  /* Fields not set below stay NULL or false, so only the garbage written here is under test. */
  memset(&k, 0, sizeof k);
  k.eigene_id = muell;
  k.ziel_id = muell;
  k.signaling_url = muell;
  k.stun = muell;
  k.turn = muell;
  k.geheimnis = muell;
  /* These numbers lie outside the known values, yet the caller expects a single event about the
     id, so they must not add a complaint of their own. */
  k.rolle = -77;
  k.zugangsart = 12345;
  k.modus = 99;
  return quandel_verbinden(&k, rueckruf, kontext) == NULL;
}

/* Garbage through the functions that need no session. */
int c_muell_ohne_sitzung(void) {
  static const char muell[] = {(char)0xed, (char)0xa0, (char)0x80, 0};
  static const uint8_t daten[] = {1, 2, 3};
  int ok = 1;
  /* Broken encoding and text that is not base64 are the same case to the caller: both give -2,
     although the data themselves are readable. */
  ok &= quandel_update_signatur_pruefen(daten, sizeof daten, muell) == -2;
  ok &= quandel_update_signatur_pruefen(daten, sizeof daten, "kein base64 !!") == -2;
  /* The result 1 belongs to the unusable password. quandel_test.cpp gets it for a blank password
     with a good path too, so here the password is what decides, not the NULL path. */
  ok &= quandel_zugangsdatei_schreiben(NULL, muell) == 1;
  ok &= quandel_zugangsdatei_schreiben(NULL, "   ") == 1;
  /* With a negative wait the preparation may or may not be finished, so only a negative result
     would be wrong. */
  ok &= quandel_viewer_vorbereiten(INT32_MIN) >= 0;
  return ok;
}

/* The input's numbers as C reads them, in the order of the wire's table in quandel_test.cpp. */
static const long eingabecodes[] = {
    QUANDEL_EINGABE_BEWEGUNG,
    QUANDEL_EINGABE_LINKS_AB,
    QUANDEL_EINGABE_LINKS_AUF,
    QUANDEL_EINGABE_RECHTS_AB,
    QUANDEL_EINGABE_RECHTS_AUF,
    QUANDEL_EINGABE_RAD,
    QUANDEL_EINGABE_TASTE_AB,
    QUANDEL_EINGABE_TASTE_AUF,
    QUANDEL_TASTE_KEINE,
    QUANDEL_TASTE_ZEILENENDE,
    QUANDEL_TASTE_TAB,
    QUANDEL_TASTE_RUECKTASTE,
    QUANDEL_TASTE_ESCAPE,
    QUANDEL_TASTE_ENTER,
    QUANDEL_TASTE_LINKS,
    QUANDEL_TASTE_RECHTS,
    QUANDEL_TASTE_RUNTER,
    QUANDEL_TASTE_HOCH,
    QUANDEL_TASTE_COMMAND_RECHTS,
    QUANDEL_TASTE_COMMAND,
    QUANDEL_TASTE_SHIFT,
    QUANDEL_TASTE_OPTION,
    QUANDEL_TASTE_CONTROL,
    QUANDEL_TASTE_SHIFT_RECHTS,
    QUANDEL_TASTE_OPTION_RECHTS,
    QUANDEL_TASTE_CONTROL_RECHTS,
    QUANDEL_MOD_SHIFT,
    QUANDEL_MOD_CONTROL,
    QUANDEL_MOD_OPTION,
    QUANDEL_MOD_COMMAND,
    QUANDEL_MOD_KUERZEL,
    QUANDEL_ZEICHEN_F1,
    QUANDEL_ZEICHEN_F35,
    QUANDEL_ZEICHEN_EINFG,
    QUANDEL_ZEICHEN_ENTF,
    QUANDEL_ZEICHEN_POS1,
    QUANDEL_ZEICHEN_ENDE,
    QUANDEL_ZEICHEN_BILD_HOCH,
    QUANDEL_ZEICHEN_BILD_RUNTER,
};

/* The array is static: the pointer stays valid for the whole run and must not be freed. The count
   comes from the array itself, so a new entry also needs a row at the same place in
   quandel_test.cpp. */
const long *c_eingabecodes(int *anzahl) {
  *anzahl = (int)(sizeof eingabecodes / sizeof eingabecodes[0]);
  return eingabecodes;
}
