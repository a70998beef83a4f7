/** Build settings, fixed into the bundle at build time from config/. */
export interface Settings {
  apiUrl: string;
  paymentsApiUrl: string;
  pushKey: string;
  pushHost: string;
  pushPort: number;
  pushTls: boolean;
  webAppOrigin: string;
  /** The click-to-chat address a phone number is appended to. */
  whatsappLinkBase: string;
  klipyApiKey: string;
  tagManagerId: string;
  analyticsId: string;
  /** The tag manager's sign-up conversion; empty: none is reported. */
  signupConversionId: string;
  /** The embeddable support widget; empty: the page hands it nothing. */
  supportWidgetId: string;
}

// The build inlines `__KVOR_SETTINGS__` as an object literal wherever it is named, so it is
// named once here.
const built = __KVOR_SETTINGS__;

export const settings: Settings = Object.freeze({
  apiUrl: built.api_url,
  paymentsApiUrl: built.payments_api_url,
  pushKey: built.push_key,
  pushHost: built.push_host,
  pushPort: built.push_port,
  pushTls: built.push_tls,
  webAppOrigin: built.web_app_origin,
  whatsappLinkBase: built.whatsapp_link_base,
  klipyApiKey: built.klipy_api_key,
  tagManagerId: built.tag_manager_id,
  analyticsId: built.analytics_id,
  signupConversionId: built.signup_conversion_id,
  supportWidgetId: built.support_widget_id,
});

/** The version the web client reports; the shell carries the same one. */
export const APP_VERSION = "1.0.36";
