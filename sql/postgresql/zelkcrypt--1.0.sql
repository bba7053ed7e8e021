-- The ten text functions of zelkcrypt, and a bytea-returning form of each
-- decrypting one for plaintexts that are not text in the database encoding.
\echo Use "CREATE EXTENSION zelkcrypt" to load this file. \quit

CREATE FUNCTION blowfishencstr(text text, passphrase text) RETURNS text
  AS 'MODULE_PATHNAME', 'blowfishencstr' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION blowfishdecstr(text text, passphrase text) RETURNS text
  AS 'MODULE_PATHNAME', 'blowfishdecstr' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION blowfishdecstr_bytea(text text, passphrase text) RETURNS bytea
  AS 'MODULE_PATHNAME', 'blowfishdecstr_bytea' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION blowfishencstriv(text text, passphrase text, iv bigint) RETURNS text
  AS 'MODULE_PATHNAME', 'blowfishencstriv' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION blowfishdecstriv(text text, passphrase text, iv bigint) RETURNS text
  AS 'MODULE_PATHNAME', 'blowfishdecstriv' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION blowfishdecstriv_bytea(text text, passphrase text, iv bigint) RETURNS bytea
  AS 'MODULE_PATHNAME', 'blowfishdecstriv_bytea' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION desencstr(text text, passphrase text) RETURNS text
  AS 'MODULE_PATHNAME', 'desencstr' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION desdecstr(text text, passphrase text) RETURNS text
  AS 'MODULE_PATHNAME', 'desdecstr' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION desdecstr_bytea(text text, passphrase text) RETURNS bytea
  AS 'MODULE_PATHNAME', 'desdecstr_bytea' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION des3encstr(text text, passphrase text) RETURNS text
  AS 'MODULE_PATHNAME', 'des3encstr' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION des3decstr(text text, passphrase text) RETURNS text
  AS 'MODULE_PATHNAME', 'des3decstr' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION des3decstr_bytea(text text, passphrase text) RETURNS bytea
  AS 'MODULE_PATHNAME', 'des3decstr_bytea' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION aesencstr(text text, passphrase text) RETURNS text
  AS 'MODULE_PATHNAME', 'aesencstr' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION aesdecstr(text text, passphrase text) RETURNS text
  AS 'MODULE_PATHNAME', 'aesdecstr' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION aesdecstr_bytea(text text, passphrase text) RETURNS bytea
  AS 'MODULE_PATHNAME', 'aesdecstr_bytea' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
