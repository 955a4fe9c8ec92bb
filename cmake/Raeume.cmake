# The rooms inside one library: its src/ folders, each allowed to include the private headers of
# only the rooms below it. telvarin_schichten_pruefen checks the layers between libraries; this
# checks the floors inside one, so that no folder pair runs back up.
#
# telvarin_raeume_pruefen(SRC dir [OEFFENTLICH include-word room] [RAUMKOEPFE dir] ROOMS "room:below,below" ...)
# A room's files may include "<room>/…" of their own room and of the rooms named after its colon.
# OEFFENTLICH names the public include word (e.g. ansichten) and the room its headers belong to,
# which counts like that room. RAUMKOEPFE names a public include folder with a subfolder per room
# (e.g. include/quandel): "quandel/<room>/…" counts like that room, and those headers are checked
# as the room's own files. Configuring fails on any other include of a listed room.
function(telvarin_raeume_pruefen)
  cmake_parse_arguments(ARG "" "SRC;RAUMKOEPFE" "OEFFENTLICH;ROOMS" ${ARGN})
  set(raeume)
  foreach(regel IN LISTS ARG_ROOMS)
    string(REGEX MATCH "^([a-z_]+):(.*)$" _ "${regel}")
    set(raum ${CMAKE_MATCH_1})
    string(REPLACE "," ";" unter "${CMAKE_MATCH_2}")
    list(APPEND raeume ${raum})
    set(darf_${raum} ${raum} ${unter})
  endforeach()
  if(ARG_OEFFENTLICH)
    list(GET ARG_OEFFENTLICH 0 wort)
    list(GET ARG_OEFFENTLICH 1 besitzer)
  endif()
  if(ARG_RAUMKOEPFE)
    get_filename_component(kopfwort ${ARG_RAUMKOEPFE} NAME)
  endif()
  foreach(raum IN LISTS raeume)
    file(GLOB_RECURSE dateien ${ARG_SRC}/${raum}/*.cpp ${ARG_SRC}/${raum}/*.hpp)
    if(ARG_RAUMKOEPFE)
      file(GLOB koepfe ${ARG_RAUMKOEPFE}/${raum}/*.hpp)
      list(APPEND dateien ${koepfe})
    endif()
    foreach(datei IN LISTS dateien)
      file(STRINGS ${datei} zeilen REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][a-z_]+/")
      foreach(zeile IN LISTS zeilen)
        string(REGEX MATCH "[\"<]([a-z_]+)/([^\">]*)" _ "${zeile}")
        set(ziel ${CMAKE_MATCH_1})
        set(pfad ${CMAKE_MATCH_1}/${CMAKE_MATCH_2})
        if(ARG_RAUMKOEPFE AND ziel STREQUAL kopfwort AND CMAKE_MATCH_2 MATCHES "^([a-z_]+)/")
          set(ziel ${CMAKE_MATCH_1})
        endif()
        if(ARG_OEFFENTLICH AND ziel STREQUAL wort)
          set(ziel ${besitzer})
        endif()
        if(ziel IN_LIST raeume AND NOT ziel IN_LIST darf_${raum})
          file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${datei})
          message(FATAL_ERROR "${name} includes ${pfad}: the room ${raum} may include "
                              "only ${darf_${raum}}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
