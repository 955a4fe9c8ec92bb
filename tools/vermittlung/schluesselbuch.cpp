#include "schluesselbuch.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace vermittlung {

std::optional<std::string> Schluesselbuch::schluessel(const std::string& nummer) {
  if (const auto it = bekannt_.find(nummer); it != bekannt_.end()) return it->second;
  if (!ordner_) return std::nullopt;
  // The number is nine digits: a safe file name.
  std::ifstream f(*ordner_ / nummer);
  if (!f) return std::nullopt;
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  bekannt_[nummer] = s;
  return s;
}

bool Schluesselbuch::binden(const std::string& nummer, const std::string& schluessel) {
  if (ordner_) {
    std::error_code ec;
    std::filesystem::create_directories(*ordner_, ec);
    const auto ziel = *ordner_ / nummer;
    const auto neu = *ordner_ / (nummer + ".neu");
    {
      std::ofstream f(neu, std::ios::trunc);
      if (!(f << schluessel) || !f.flush()) return false;
    }
    std::filesystem::rename(neu, ziel, ec);
    if (ec) return false;
  }
  bekannt_[nummer] = schluessel;
  return true;
}

}  // namespace vermittlung
