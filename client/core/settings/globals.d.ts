declare const __KVOR_SETTINGS__: {
  api_url: string;
  payments_api_url: string;
  push_key: string;
  push_host: string;
  push_port: number;
  push_tls: boolean;
  web_app_origin: string;
  whatsapp_link_base: string;
  klipy_api_key: string;
  tag_manager_id: string;
  analytics_id: string;
  signup_conversion_id: string;
  support_widget_id: string;
};
