-- The URL-transfer layer over the compiled "lcurl" module: failures raise.
return require "cURL.impl.cURL"(require "lcurl")
