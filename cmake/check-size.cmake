# Fails when FILE is larger than MAX bytes, and tells its size either way.
file(SIZE ${FILE} size)
if(size GREATER MAX)
  message(FATAL_ERROR "${FILE} is ${size} bytes, more than ${MAX}")
endif()
message(STATUS "${FILE}: ${size} bytes")
