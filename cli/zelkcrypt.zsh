#compdef zelkcrypt
# zsh completion for zelkcrypt: commands, each command's options, cipher
# names, passphrase source forms and, for the file commands, file names.
# Installed as _zelkcrypt in a folder of zsh's fpath.

# The cipher names, as the command takes them.
local -a ciphers=(blowfish des des3 aes)
local -a commands=(
  'enc:encrypt TEXT, or every line of standard input'
  'dec:decrypt such text back'
  'encfile:encrypt file SRC into DST with Blowfish'
  'decfile:decrypt file SRC into DST'
  'selftest:check every cipher and every operation'
  'demo:encrypt and decrypt samples with each cipher'
  'help:show the help, or the help of a command'
)

# A passphrase source: pass:TEXT, env:VAR, file:PATH, fd:N or stdin.
_zelkcrypt_source() {
  if compset -P 'file:'; then
    _files
  elif compset -P 'env:'; then
    _parameters -g '*export*'
  elif compset -P '(pass|fd):'; then
    _message 'the value'
  else
    compadd -S '' pass: env: file: fd:
    compadd stdin
  fi
}

local curcontext=$curcontext state line ret=1
local -A opt_args
_arguments -C \
  '(- *)'{-h,--help}'[show the help]' \
  '(- *)--version[show the version]' \
  '1:command:->command' \
  '*::argument:->argument' && ret=0

case $state in
  command)
    _describe -t commands 'zelkcrypt command' commands && ret=0
    ;;
  argument)
    local -a common=(
      '(-h --help)'{-h,--help}'[show the help of the command]'
      '(-p --pass)'{-p+,--pass=}'[where the passphrase comes from]:source:_zelkcrypt_source'
      '--empty-passphrase[encrypt even with an empty passphrase]'
    )
    case $words[1] in
      enc | dec)
        local -a text=(
          '(-c --cipher)'{-c+,--cipher=}'[the cipher]:cipher:($ciphers)'
          '--iv=[build the vector from a 32-bit number (blowfish)]:number'
          '(-j --jobs)'{-j+,--jobs=}'[threads for the lines of standard input]:threads'
          '--escape[one text per line, with \\, \n and \r escaped]'
          '1::text'
        )
        [[ $words[1] == dec ]] && text+=('--raw[write decrypted text to a terminal as it is]')
        _arguments $common $text && ret=0
        ;;
      encfile | decfile)
        _arguments $common \
          '(-f --force)'{-f,--force}'[replace DST if it exists]' \
          '--in-place[write into a DST whose folder takes no new file]' \
          '--no-sync[do not flush DST to the disk before it is reported written]' \
          '1:source file:_files' '2:destination file:_files' && ret=0
        ;;
      help)
        _describe -t commands 'zelkcrypt command' commands && ret=0
        ;;
    esac
    ;;
esac
return ret
