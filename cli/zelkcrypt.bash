# bash completion for zelkcrypt: commands, each command's options, cipher
# names, passphrase source forms and, for the file commands, file names.
# tests/table_copies_test.cpp holds the cipher names to the library's table.
_zelkcrypt() {
  local cur prev words cword
  _init_completion || return

  local commands="enc dec encfile decfile selftest demo help"
  local command="" i
  for ((i = 1; i < cword; i++)); do
    case "${words[i]}" in
      -c | --cipher | --iv | -p | --pass | -j | --jobs) ((i++)) ;;
      -*) ;;
      *) command=${words[i]}; break ;;
    esac
  done

  case "$prev" in
    -c | --cipher)
      COMPREPLY=($(compgen -W "blowfish des des3 aes" -- "$cur"))
      return ;;
    -p | --pass)
      case "$cur" in
        file:*) COMPREPLY=($(compgen -f -P file: -- "${cur#file:}")); compopt -o filenames ;;
        env:*) COMPREPLY=($(compgen -e -P env: -- "${cur#env:}")) ;;
        *) COMPREPLY=($(compgen -W "pass: env: file: fd: stdin" -- "$cur")); compopt -o nospace ;;
      esac
      return ;;
    --iv | -j | --jobs) return ;;
  esac

  local options="-h --help"
  case "$command" in
    "") COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur")); return ;;
    help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
    enc) options+=" -c --cipher --iv -p --pass -j --jobs --empty-passphrase" ;;
    dec) options+=" -c --cipher --iv -p --pass -j --jobs --raw --empty-passphrase" ;;
    encfile | decfile) options+=" -f --force --in-place --no-sync -p --pass --empty-passphrase" ;;
  esac
  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ "$command" == encfile || "$command" == decfile ]]; then
    _filedir
  fi
} && complete -F _zelkcrypt zelkcrypt
