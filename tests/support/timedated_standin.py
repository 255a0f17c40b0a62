'''A stand-in for systemd-timedated, as a python-dbusmock template.

    Answers the way timedated and polkit do
    : SetTime is refused while NTP is on,
      and the parameter "Refuse" makes polkit say no : "denied" always,
      "password" when the caller did not allow a password dialog,
      "noagent" even when it
      did(no password agent took the question),
      "dismissed" as if the user closed it;
"hang" keeps the caller waiting, like a password dialog nobody answers.
"NtpLagMs" makes SetNTP answer before the NTP unit has stopped, as timedated
does: the NTP property (and SetTime's refusal) follows that many ms later.
Calls land in dbusmock's call log.
'''

import time

import dbus
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.timedate1'
MAIN_OBJ = '/org/freedesktop/timedate1'
MAIN_IFACE = 'org.freedesktop.timedate1'
SYSTEM_BUS = True


def answer_as_polkit(refuse, interactive):
    if refuse == 'denied':
        raise dbus.exceptions.DBusException('Access denied',
                                            name='org.freedesktop.DBus.Error.AccessDenied')
    if (refuse == 'password' and not interactive) or refuse == 'noagent':
        raise dbus.exceptions.DBusException(
            'Interactive authentication required.',
            name='org.freedesktop.DBus.Error.InteractiveAuthorizationRequired')
    if refuse == 'hang':
        time.sleep(5)
    if refuse == 'dismissed':
        raise dbus.exceptions.DBusException('Authorization was cancelled',
                                            name='org.freedesktop.PolicyKit1.Error.Cancelled')


def load(mock, parameters):
    refuse = parameters.get('Refuse', '')
    lag_ms = int(parameters.get('NtpLagMs', 0))

    def set_time(self, _usec, _relative, interactive):
        answer_as_polkit(refuse, interactive)
        if self.Get(MAIN_IFACE, 'NTP'):
            raise dbus.exceptions.DBusException(
                'Automatic time synchronization is enabled',
                name='org.freedesktop.timedate1.AutomaticTimeSyncEnabled')

    def set_ntp(self, enable, interactive):
        answer_as_polkit(refuse, interactive)
        if not lag_ms:
            self.Set(MAIN_IFACE, 'NTP', enable)
            return

        def unit_changed():
            self.Set(MAIN_IFACE, 'NTP', enable)
            return False
        GLib.timeout_add(lag_ms, unit_changed)

    mock.AddMethods(MAIN_IFACE, [
        ('SetTime', 'xbb', '', set_time),
        ('SetNTP', 'bb', '', set_ntp),
    ])
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'Timezone': 'Etc/UTC',
        'LocalRTC': False,
        'CanNTP': True,
        'NTP': parameters.get('NTP', False),
        'NTPSynchronized': False,
    }, signature='sv'))
