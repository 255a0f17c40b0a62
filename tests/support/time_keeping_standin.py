'''A stand-in for what decides who keeps a desktop's clock, as one
python-dbusmock template that owns three names on the private bus:
systemd-timedated (org.freedesktop.timedate1, the template's own name), the
part of systemd's manager that the window asks (org.freedesktop.systemd1:
GetUnitFileState, GetUnit, a unit's ActiveState), and, with "Timesyncd",
systemd-timesyncd's properties (org.freedesktop.timesync1).

SetNTP(true) behaves as timedated's: polkit answers first ("Refuse": "denied",
"password" when the caller allowed no dialog, "dismissed"); then the first
installed unit of the ntp-units.d lists is enabled and started and the others
stopped. "FirstListed" names that first unit ("quorvex" or "chrony"); Quorvex's
unit counts only when "QuorvexInstalled". Calls land in dbusmock's call log.
'''

import time

import dbus
import dbusmock

BUS_NAME = 'org.freedesktop.timedate1'
MAIN_OBJ = '/org/freedesktop/timedate1'
MAIN_IFACE = 'org.freedesktop.timedate1'
SYSTEM_BUS = True

SYSTEMD = 'org.freedesktop.systemd1'
SYSTEMD_PATH = '/org/freedesktop/systemd1'
MANAGER_IFACE = 'org.freedesktop.systemd1.Manager'
UNIT_IFACE = 'org.freedesktop.systemd1.Unit'
QUORVEX_UNIT = 'quorvex-sync.service'
QUORVEX_UNIT_PATH = SYSTEMD_PATH + '/unit/quorvex_2dsync_2eservice'

TIMESYNCD = 'org.freedesktop.timesync1'
TIMESYNCD_PATH = '/org/freedesktop/timesync1'
TIMESYNCD_IFACE = 'org.freedesktop.timesync1.Manager'


def answer_as_polkit(refuse, interactive):
    if refuse == 'denied':
        raise dbus.exceptions.DBusException('Access denied',
                                            name='org.freedesktop.DBus.Error.AccessDenied')
    if refuse == 'password' and not interactive:
        raise dbus.exceptions.DBusException(
            'Interactive authentication required.',
            name='org.freedesktop.DBus.Error.InteractiveAuthorizationRequired')
    if refuse == 'dismissed':
        raise dbus.exceptions.DBusException('Authorization was cancelled',
                                            name='org.freedesktop.PolicyKit1.Error.Cancelled')


def timesyncd_properties():
    # The last exchange a minute ago, µs since 1970: the server 1.5 ms ahead of this clock.
    t1 = int(time.time() - 60) * 1000000
    return {
        'ServerName': dbus.String('ntp.example.org'),
        'ServerAddress': dbus.Struct((dbus.Int32(2), dbus.ByteArray(bytes([192, 0, 2, 7]))),
                                     signature='iay'),
        'PollIntervalUSec': dbus.UInt64(2048 * 1000000),
        'NTPMessage': dbus.Struct((dbus.UInt32(0), dbus.UInt32(4), dbus.UInt32(4),
                                   dbus.UInt32(2), dbus.Int32(-24), dbus.UInt64(0),
                                   dbus.UInt64(0), dbus.ByteArray(b'GPS\0'),
                                   dbus.UInt64(t1), dbus.UInt64(t1 + 1600),
                                   dbus.UInt64(t1 + 1700), dbus.UInt64(t1 + 300),
                                   dbus.Boolean(False), dbus.UInt64(12), dbus.UInt64(0)),
                                  signature='uuuuittayttttbtt'),
        'Frequency': dbus.Int64(-5 * 65536),
    }


def load(mock, parameters):
    refuse = parameters.get('Refuse', '')
    first_listed = parameters.get('FirstListed', 'quorvex')
    quorvex_installed = parameters.get('QuorvexInstalled', True)
    bus = mock.bus_name.get_bus()
    names = {SYSTEMD: dbus.service.BusName(SYSTEMD, bus)}
    if parameters.get('Timesyncd', False):
        names[TIMESYNCD] = dbus.service.BusName(TIMESYNCD, bus)
        mock.AddObject(TIMESYNCD_PATH, TIMESYNCD_IFACE, timesyncd_properties(), [])
    state = {'file': 'disabled' if quorvex_installed else None, 'active': 'inactive'}

    def set_ntp(self, enable, interactive):
        answer_as_polkit(refuse, interactive)
        self.Set(MAIN_IFACE, 'NTP', enable)
        if enable and first_listed == 'quorvex' and quorvex_installed:
            state['file'] = 'enabled'
            state['active'] = 'active'
            dbusmock.get_object(QUORVEX_UNIT_PATH).Set(UNIT_IFACE, 'ActiveState', 'active')
            # The other services stop.
            names.pop(TIMESYNCD, None)

    def get_unit_file_state(_self, unit):
        if unit == QUORVEX_UNIT and state['file']:
            return state['file']
        raise dbus.exceptions.DBusException('No such file or directory',
                                            name='org.freedesktop.DBus.Error.FileNotFound')

    def get_unit(_self, unit):
        if unit == QUORVEX_UNIT and state['active'] != 'inactive':
            return dbus.ObjectPath(QUORVEX_UNIT_PATH)
        raise dbus.exceptions.DBusException('Unit %s not loaded.' % unit,
                                            name='org.freedesktop.systemd1.NoSuchUnit')

    mock.AddMethods(MAIN_IFACE, [('SetNTP', 'bb', '', set_ntp)])
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'Timezone': 'Etc/UTC',
        'LocalRTC': False,
        'CanNTP': True,
        'NTP': parameters.get('NTP', True),
        'NTPSynchronized': parameters.get('NTPSynchronized', True),
    }, signature='sv'))
    mock.AddObject(SYSTEMD_PATH, MANAGER_IFACE, {}, [])
    manager = dbusmock.get_object(SYSTEMD_PATH)
    manager.AddMethods(MANAGER_IFACE, [('GetUnitFileState', 's', 's', get_unit_file_state),
                                       ('GetUnit', 's', 'o', get_unit)])
    mock.AddObject(QUORVEX_UNIT_PATH, UNIT_IFACE, {'ActiveState': 'inactive'}, [])
