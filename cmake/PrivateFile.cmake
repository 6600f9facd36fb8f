# Makes FILE readable and writable by its owner only (cmake -DFILE=... -P).
file(CHMOD ${FILE} PERMISSIONS OWNER_READ OWNER_WRITE)
