/* The numbers of the viewer's input, named once for the application, the core and the input shim:
 * the kind of an input record, the virtual key codes, the modifier mask and the private-use
 * characters of the keys without a character. They are those of the desktop the viewer and the
 * wire were made for, whatever the host's own platform; peers and recorded logs rely on them, so no
 * value ever changes. quandel.h includes this header: applications read it with the C
 * interface. Compiles as C (C11) and as C++. */
#ifndef BASIS_EINGABECODES_H
#define BASIS_EINGABECODES_H

/* The kind of an input record (quandel_eingabe's kind); any other value counts as a move. */
typedef enum QuandelEingabeArt {
  QUANDEL_EINGABE_BEWEGUNG = 0,
  QUANDEL_EINGABE_LINKS_AB = 1,
  QUANDEL_EINGABE_LINKS_AUF = 2,
  QUANDEL_EINGABE_RECHTS_AB = 3,
  QUANDEL_EINGABE_RECHTS_AUF = 4,
  QUANDEL_EINGABE_RAD = 5,
  QUANDEL_EINGABE_TASTE_AB = 6,
  QUANDEL_EINGABE_TASTE_AUF = 7
} QuandelEingabeArt;

/* Virtual key codes: the keys a key record names by code (every other key travels by its text,
 * with QUANDEL_TASTE_KEINE), and the modifier keys the host presses around a shortcut. */
typedef enum QuandelTaste {
  QUANDEL_TASTE_KEINE = -1,
  QUANDEL_TASTE_ZEILENENDE = 36, /* Return */
  QUANDEL_TASTE_TAB = 48,
  QUANDEL_TASTE_RUECKTASTE = 51, /* Backspace */
  QUANDEL_TASTE_ESCAPE = 53,
  QUANDEL_TASTE_ENTER = 76, /* the keypad's */
  QUANDEL_TASTE_LINKS = 123,
  QUANDEL_TASTE_RECHTS = 124,
  QUANDEL_TASTE_RUNTER = 125,
  QUANDEL_TASTE_HOCH = 126,
  QUANDEL_TASTE_COMMAND_RECHTS = 54,
  QUANDEL_TASTE_COMMAND = 55,
  QUANDEL_TASTE_SHIFT = 56,
  QUANDEL_TASTE_OPTION = 58,
  QUANDEL_TASTE_CONTROL = 59,
  QUANDEL_TASTE_SHIFT_RECHTS = 60,
  QUANDEL_TASTE_OPTION_RECHTS = 61,
  QUANDEL_TASTE_CONTROL_RECHTS = 62
} QuandelTaste;

/* The modifier mask of a key record. QUANDEL_MOD_KUERZEL marks a shortcut: the host presses the
 * key of its character with Command (posted as Control on X11 desktops) instead of typing the
 * character. The viewer sends its Super key as Command with the mark. */
typedef enum QuandelModifikator {
  QUANDEL_MOD_SHIFT = 1,
  QUANDEL_MOD_CONTROL = 2,
  QUANDEL_MOD_OPTION = 4, /* Alt */
  QUANDEL_MOD_COMMAND = 8,
  QUANDEL_MOD_KUERZEL = 16
} QuandelModifikator;

/* The private-use characters a key record's text holds for the keys without a character. */
typedef enum QuandelZeichen {
  QUANDEL_ZEICHEN_F1 = 0xF704, /* F1 ... F35 follow one another */
  QUANDEL_ZEICHEN_F35 = 0xF726,
  QUANDEL_ZEICHEN_EINFG = 0xF727, /* Insert */
  QUANDEL_ZEICHEN_ENTF = 0xF728,  /* forward Delete */
  QUANDEL_ZEICHEN_POS1 = 0xF729,  /* Home */
  QUANDEL_ZEICHEN_ENDE = 0xF72B,
  QUANDEL_ZEICHEN_BILD_HOCH = 0xF72C,
  QUANDEL_ZEICHEN_BILD_RUNTER = 0xF72D
} QuandelZeichen;

#endif
