'''A stand-in for systemd-timedated, as a python-dbusmock template.

Answers the way timedated and polkit do: SetTime is refused while NTP is on,
and the parameter "Refuse" makes polkit say no: "denied" always, "password"
when the caller did not allow a password dialog, "dismissed" as if the user
closed it; "hang" keeps the caller waiting, like a password dialog nobody
answers. Calls land in dbusmock's call log.
'''

import dbus

BUS_NAME = 'org.freedesktop.timedate1'
MAIN_OBJ = '/org/freedesktop/timedate1'
MAIN_IFACE = 'org.freedesktop.timedate1'
SYSTEM_BUS = True

POLKIT = '''
refuse = %r
interactive = bool(args[-1])
if refuse == 'denied':
    raise dbus.exceptions.DBusException('Access denied',
                                        name='org.freedesktop.DBus.Error.AccessDenied')
if refuse == 'password' and not interactive:
    raise dbus.exceptions.DBusException(
        'Interactive authentication required.',
        name='org.freedesktop.DBus.Error.InteractiveAuthorizationRequired')
if refuse == 'hang':
    import time
    time.sleep(5)
if refuse == 'dismissed':
    raise dbus.exceptions.DBusException('Authorization was cancelled',
                                        name='org.freedesktop.PolicyKit1.Error.Cancelled')
'''

SET_TIME = '''
if self.Get('org.freedesktop.timedate1', 'NTP'):
    raise dbus.exceptions.DBusException(
        'Automatic time synchronization is enabled',
        name='org.freedesktop.timedate1.AutomaticTimeSyncEnabled')
'''

SET_NTP = '''
self.Set('org.freedesktop.timedate1', 'NTP', args[0])
'''


def load(mock, parameters):
    polkit = POLKIT % parameters.get('Refuse', '')
    mock.AddMethods(MAIN_IFACE, [
        ('SetTime', 'xbb', '', polkit + SET_TIME),
        ('SetNTP', 'bb', '', polkit + SET_NTP),
    ])
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'Timezone': 'Etc/UTC',
        'LocalRTC': False,
        'CanNTP': True,
        'NTP': parameters.get('NTP', False),
        'NTPSynchronized': False,
    }, signature='sv'))
