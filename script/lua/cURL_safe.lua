-- The URL-transfer layer over "lcurl.safe": failures return nil and the error.
return require "cURL.impl.cURL"(require "lcurl.safe")
