-- Small helpers of the URL-transfer layer.
local utils = {}

-- The constant name prefixes the layer offers as the compiled module does.
local constant_prefixes = {"OPT_", "INFO_", "E_", "ERROR_", "AUTH_"}

function utils.copy_constants(from, to)
  for name, value in pairs(from) do
    if type(name) == "string" then
      for _, prefix in ipairs(constant_prefixes) do
        if name:sub(1, #prefix) == prefix then
          to[name] = value
          break
        end
      end
    end
  end
  return to
end

-- The results of a handle's method, with the handle itself given back as
-- the wrapper that called it.
function utils.self_or(wrapper, handle, first, ...)
  if rawequal(first, handle) then return wrapper, ... end
  return first, ...
end

function utils.not_available(what)
  return function()
    error("cURL: " .. what .. " interface not available", 2)
  end
end

return utils
