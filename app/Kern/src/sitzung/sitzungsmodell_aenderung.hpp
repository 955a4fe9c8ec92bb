#pragma once
// How the session model changes its values and tells of it (declared in kern/sitzungsmodell.hpp):
// shared by the files its intake is split into (sitzungsmodell_*.cpp).

#include "kern/sitzungsmodell.hpp"

#include <type_traits>
#include <utility>

namespace telvarin::kern {

template <class Q>
void Sitzungsmodell::melde(Signal<Q> signal) {
  if constexpr (std::is_same_v<Q, Sitzungsmodell>) {
    emit(this->*signal)();
  } else {
    emit(werte_.*signal)();
  }
}

template <class T, class U, class Q>
void Sitzungsmodell::setze(T& feld, U&& wert, Signal<Q> signal) {
  if (feld == wert) return;
  feld = std::forward<U>(wert);
  melde(signal);
}

template <class T, class Q, class F>
void Sitzungsmodell::aendere(T& stand, Signal<Q> signal, F&& aenderung) {
  T neu = stand;
  std::forward<F>(aenderung)(neu);
  setze(stand, std::move(neu), signal);
}

template <class T, class U, class Q>
void Sitzungsmodell::immerMelden(T& feld, U&& wert, Signal<Q> signal) {
  feld = std::forward<U>(wert);
  melde(signal);
}

}  // namespace telvarin::kern
