#pragma once
// The application's identity: it names the data folder and the secret-store services.

namespace telvarin::kern {

inline constexpr char buendelkennung[] = "org.telvarin.Telvarin";

}  // namespace telvarin::kern
