# What an administrator chooses at install time, recorded for every user
# session of the machine: the organisation (ORGANIZATION_ID) and whether the
# agent starts at login. Shared by the .deb's and the .rpm's scripts, which
# the build makes by putting this file in front of each one.
#
# Where the sessions of a desktop take their environment from:
#   systemd user sessions (GNOME, KDE Plasma)  /etc/environment.d/
#   sessions started through Xsession (Xfce with LightDM, ...)  /etc/X11/Xsession.d/
pellora_environment_file=/etc/environment.d/60-@PELLORA_PACKAGE_NAME@.conf
pellora_xsession_file=/etc/X11/Xsession.d/60@PELLORA_PACKAGE_NAME@
pellora_autostart_file=/etc/xdg/autostart/@PELLORA_IDENTIFIER@.desktop

# Prints why VALUE cannot reach every session unchanged, or nothing when it
# can. An empty value can. (A NUL never reaches here: neither an environment
# variable nor a debconf answer can hold one.)
pellora_organisation_refusal() {
  case $1 in
    *'
'*) echo "it contains a line break, which a session's environment cannot carry" ;;
    *[[:cntrl:]]*) echo "it contains a control character, which systemd's environment.d cannot carry unchanged" ;;
    ' '* | *' ') echo "it begins or ends with a space, which the debconf database does not keep" ;;
    *) if ! printf '%s' "$1" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
         echo "it is not UTF-8 text"
       fi ;;
  esac
}

# Tells the administrator that VALUE is not recorded, and why. Returns 1 when
# it is refused.
pellora_check_organisation() {
  pellora_reason=$(LC_ALL=C pellora_organisation_refusal "$1")
  if [ -n "$pellora_reason" ]; then
    echo "@PELLORA_PACKAGE_NAME@: ORGANIZATION_ID is refused: $pellora_reason. Nothing is recorded for it." >&2
    return 1
  fi
}

# "true" or "false" for the yes/no forms an administrator may give the
# start-at-login choice; nothing (and a message) for anything else.
pellora_autostart_choice() {
  case $1 in
    true | yes | 1) echo true ;;
    false | no | 0) echo false ;;
    *) echo "@PELLORA_PACKAGE_NAME@: PELLORA_BASTOR_AUTOSTART is refused: it must be true or false." >&2 ;;
  esac
}

# Writes FILE from standard input: to a new file beside it, renamed over it
# once complete, so that a session never reads half of one.
pellora_write_file() {
  mkdir -p "$(dirname "$1")"
  cat >"$1.@PELLORA_PACKAGE_NAME@-new" || { rm -f "$1.@PELLORA_PACKAGE_NAME@-new"; return 1; }
  chmod 0644 "$1.@PELLORA_PACKAGE_NAME@-new"
  mv -f "$1.@PELLORA_PACKAGE_NAME@-new" "$1"
}

# environment.d reads a double-quoted value with \ escapes, then expands $
# (and takes $$ as one $). An empty assignment would unset the variable, so
# an empty organisation is written as an expansion that is always empty.
pellora_environment_d_value() {
  if [ -z "$1" ]; then
    echo '${ORGANIZATION_ID:+}'
  else
    printf '"%s"\n' "$(printf '%s' "$1" | sed -e 's/[\\"`]/\\&/g' -e 's/\$/$$/g')"
  fi
}

# A single-quoted word for sh, which keeps every byte but the quote itself.
pellora_shell_word() {
  printf "'%s'\n" "$(printf '%s' "$1" | sed -e "s/'/'\\\\''/g")"
}

# Records ORGANISATION for every session, both files or neither.
pellora_record_organisation() {
  pellora_check_organisation "$1" || return 0
  pellora_write_file "$pellora_environment_file" <<END || return 1
# The organisation of every user's @PELLORA_PRODUCT_NAME@ agent, for systemd user sessions.
# Written by the @PELLORA_PACKAGE_NAME@ package, whose configuration rewrites it: change it there.
ORGANIZATION_ID=$(pellora_environment_d_value "$1")
END
  if ! pellora_write_file "$pellora_xsession_file" <<END; then
# The organisation of every user's @PELLORA_PRODUCT_NAME@ agent, for sessions started through Xsession.
# Written by the @PELLORA_PACKAGE_NAME@ package, whose configuration rewrites it: change it there.
ORGANIZATION_ID=$(pellora_shell_word "$1")
export ORGANIZATION_ID
END
    rm -f "$pellora_environment_file"
    return 1
  fi
}

pellora_forget_organisation() {
  rm -f "$pellora_environment_file" "$pellora_xsession_file"
}

# CHOICE true: an XDG autostart entry starts the agent in every graphical
# session; false: none. TryExec keeps the entry inert once the program is gone.
pellora_set_autostart() {
  if [ "$1" = true ]; then
    pellora_write_file "$pellora_autostart_file" <<END
[Desktop Entry]
Type=Application
Name=@PELLORA_PRODUCT_NAME@
Comment=@PELLORA_DESCRIPTION@
Exec=@PELLORA_EXECUTABLE@
TryExec=@PELLORA_EXECUTABLE@
Icon=@PELLORA_IDENTIFIER@
Terminal=false
NoDisplay=true
END
  else
    rm -f "$pellora_autostart_file"
  fi
}

# Whether a package of the system owns PATH.
pellora_owned_by_a_package() {
  if command -v dpkg-query >/dev/null 2>&1 && dpkg-query -S "$1" >/dev/null 2>&1; then
    return 0
  fi
  command -v rpm >/dev/null 2>&1 && rpm -qf "$1" >/dev/null 2>&1
}

# Everything recorded goes, and the folders made for it: those no package
# owns, when they are empty.
pellora_forget_everything() {
  pellora_forget_organisation
  pellora_set_autostart false
  for pellora_dir in /etc/environment.d /etc/X11/Xsession.d /etc/X11 /etc/xdg/autostart /etc/xdg; do
    if [ -d "$pellora_dir" ] && ! pellora_owned_by_a_package "$pellora_dir"; then
      rmdir "$pellora_dir" 2>/dev/null || true
    fi
  done
}
