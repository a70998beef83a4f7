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

export const settings: Settings = Object.freeze({
  apiUrl: __KVOR_SETTINGS__.api_url,
  paymentsApiUrl: __KVOR_SETTINGS__.payments_api_url,
  pushKey: __KVOR_SETTINGS__.push_key,
  pushHost: __KVOR_SETTINGS__.push_host,
  pushPort: __KVOR_SETTINGS__.push_port,
  pushTls: __KVOR_SETTINGS__.push_tls,
  webAppOrigin: __KVOR_SETTINGS__.web_app_origin,
  whatsappLinkBase: __KVOR_SETTINGS__.whatsapp_link_base,
  klipyApiKey: __KVOR_SETTINGS__.klipy_api_key,
  tagManagerId: __KVOR_SETTINGS__.tag_manager_id,
  analyticsId: __KVOR_SETTINGS__.analytics_id,
  signupConversionId: __KVOR_SETTINGS__.signup_conversion_id,
  supportWidgetId: __KVOR_SETTINGS__.support_widget_id,
});

/** The version the web client reports; the shell carries the same one. */
export const APP_VERSION = "1.0.36";
