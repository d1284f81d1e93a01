-- The URL-transfer layer: easy handles whose perform takes its callbacks
-- as a table, forms made from a table of fields, and the constants of the
-- compiled module it is given ("lcurl" or "lcurl.safe").
local utils = require "cURL.utils"

return function(curl)
  local cURL = utils.copy_constants(curl, {})

  local Easy = {}

  Easy.__index = function(self, key)
    local own = Easy[key]
    if own ~= nil then return own end
    local handle = rawget(self, "_handle")
    local method = handle[key] -- raises for a name the handle does not offer
    if type(method) ~= "function" then return method end
    local wrapped = function(wrapper, ...)
      return utils.self_or(wrapper, handle, method(handle, ...))
    end
    rawset(self, key, wrapped)
    return wrapped
  end

  Easy.__tostring = function(self)
    return "cURL " .. tostring(rawget(self, "_handle"))
  end

  -- perform{writefunction = f, headerfunction = g, ...}: the callbacks are
  -- set, then the transfer runs.
  function Easy:perform(callbacks)
    local handle = rawget(self, "_handle")
    if callbacks ~= nil then
      for name, callback in pairs(callbacks) do
        local ok, err = handle["setopt_" .. name](handle, callback)
        if ok == nil then return nil, err end
      end
    end
    return utils.self_or(self, handle, handle:perform())
  end

  function Easy:handle()
    return rawget(self, "_handle")
  end

  function cURL.easy(options)
    local handle, err = curl.easy(options)
    if handle == nil then return nil, err end
    return setmetatable({_handle = handle}, Easy)
  end

  cURL.easy_init = cURL.easy

  -- form{name = "text", upload = {file = path, type = ..., name = ...},
  --      data = {data = bytes, name = filename, type = ...},
  --      part = {content = "text", type = ..., headers = {...}}}
  function cURL.form(fields)
    local form, err = curl.form()
    if form == nil then return nil, err end
    for name, field in pairs(fields or {}) do
      local ok
      if type(field) == "table" then
        if field.file ~= nil then
          ok, err = form:add_file(name, field.file, field.type, field.name, field.headers)
        elseif field.data ~= nil then
          ok, err = form:add_buffer(name, field.name, field.data, field.type, field.headers)
        else
          ok, err = form:add_content(name, field.content, field.type, field.headers)
        end
      else
        ok, err = form:add_content(name, field)
      end
      if ok == nil then
        form:free()
        return nil, err
      end
    end
    return form
  end

  cURL.version = curl.version
  cURL.version_info = curl.version_info
  cURL.error = curl.error
  cURL.multi = utils.not_available("multi")
  cURL.share = utils.not_available("share")

  return cURL
end
