# cmake -DINPUT=<file> -DOUTPUT=<file> -P WriteDigest.cmake
# Writes the SHA-256 of INPUT (lowercase hex) to OUTPUT.
file(SHA256 "${INPUT}" digest)
file(WRITE "${OUTPUT}" "${digest}\n")
