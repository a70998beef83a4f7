// The few texts a start without the server still needs (the offline overlay, the loading
// and error states), taken from the tables at build time so that they ship in the bundle.
// Named imports keep the rest of each table out of it.
import {
  back_online_description as enBackOnlineDescription,
  back_online_title as enBackOnlineTitle,
  connection_lost as enConnectionLost,
  connection_lost_description as enConnectionLostDescription,
  go_back_home as enGoBackHome,
  loading_text as enLoading,
  offline_still_text as enOfflineStill,
  screen_error_text as enScreenErrorText,
  screen_error_title as enScreenErrorTitle,
  try_again as enTryAgain,
} from "@/locales/en/translation.json";
import {
  back_online_description as ptBackOnlineDescription,
  back_online_title as ptBackOnlineTitle,
  connection_lost as ptConnectionLost,
  connection_lost_description as ptConnectionLostDescription,
  go_back_home as ptGoBackHome,
  loading_text as ptLoading,
  offline_still_text as ptOfflineStill,
  screen_error_text as ptScreenErrorText,
  screen_error_title as ptScreenErrorTitle,
  try_again as ptTryAgain,
} from "@/locales/pt-BR/translation.json";
import type { Language } from "./language";

export const STARTUP_TEXTS: Record<Language, Record<string, string>> = {
  "pt-BR": {
    back_online_description: ptBackOnlineDescription,
    back_online_title: ptBackOnlineTitle,
    connection_lost: ptConnectionLost,
    connection_lost_description: ptConnectionLostDescription,
    go_back_home: ptGoBackHome,
    loading_text: ptLoading,
    offline_still_text: ptOfflineStill,
    screen_error_text: ptScreenErrorText,
    screen_error_title: ptScreenErrorTitle,
    try_again: ptTryAgain,
  },
  en: {
    back_online_description: enBackOnlineDescription,
    back_online_title: enBackOnlineTitle,
    connection_lost: enConnectionLost,
    connection_lost_description: enConnectionLostDescription,
    go_back_home: enGoBackHome,
    loading_text: enLoading,
    offline_still_text: enOfflineStill,
    screen_error_text: enScreenErrorText,
    screen_error_title: enScreenErrorTitle,
    try_again: enTryAgain,
  },
};
