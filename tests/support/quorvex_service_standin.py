'''A stand-in for the Quorvex time service on the system bus, as a
python-dbusmock template: the interface example.velmarin.Quorvex1.Service
with a small state of its own, answered the way the service answers.

    Edits change that state and announce it as the service does: the small
    properties with their new value, Servers, Events and DriftHistory as
    invalidated. "RefuseConfigure" makes every Set*, Remove*, Clear* and
    TestServer fail as polkit refuses them (AccessDenied, with those words);
    "RefuseUpdate" does the same for UpdateNow. "StatusText", "Servers",
    "Statistics", "DriftHistory", "Events", "UpdateSettings" and
    "LastUpdate" give the state to start from. Calls land in dbusmock's call
    log.
'''

import dbus

BUS_NAME = 'example.velmarin.Quorvex1'
MAIN_OBJ = '/example/velmarin/Quorvex1'
MAIN_IFACE = 'example.velmarin.Quorvex1.Service'
SYSTEM_BUS = True


def server_dict(server):
    return dbus.Dictionary({
        'ServerName': dbus.String(server['ServerName']),
        'ServerAddress': dbus.String(server['ServerAddress']),
        'Priority': dbus.Int32(server.get('Priority', 5)),
        'Timeout': dbus.Int32(server.get('Timeout', 10)),
        'RetryCount': dbus.Int32(server.get('RetryCount', 1)),
        'IgnoreQuality': dbus.Boolean(server.get('IgnoreQuality', False)),
        'NTS': dbus.Boolean(server.get('NTS', False)),
        'NtsKePort': dbus.Int32(server.get('NtsKePort', 4460)),
        'NtsCaFile': dbus.String(server.get('NtsCaFile', '')),
        'LastSuccessful': dbus.Int32(server.get('LastSuccessful', 3)),
        'NumberOfAttempts': dbus.UInt32(server.get('NumberOfAttempts', 0)),
        'NumberOfSuccess': dbus.UInt32(server.get('NumberOfSuccess', 0)),
    }, signature='sv')


def servers_array(servers):
    ordered = sorted(servers, key=lambda s: -int(s.get('Priority', 5)))
    return dbus.Array([server_dict(s) for s in ordered], signature='a{sv}')


def statistics_dict(figures):
    return dbus.Dictionary({
        'StartTime': dbus.Int64(figures.get('StartTime', 0)),
        'EndTime': dbus.Int64(figures.get('EndTime', 0)),
        'DriftMsecs': dbus.Double(figures.get('DriftMsecs', 0.0)),
        'NumberOfCorrections': dbus.UInt32(figures.get('NumberOfCorrections', 0)),
        'LastDriftSecs': dbus.Int32(figures.get('LastDriftSecs', 0)),
        'LastDriftMilliSecs': dbus.UInt16(figures.get('LastDriftMilliSecs', 0)),
        'NumberOfFailures': dbus.UInt16(figures.get('NumberOfFailures', 0)),
        'NumberOfAttempts': dbus.UInt16(figures.get('NumberOfAttempts', 0)),
        'UpdateSpan': dbus.UInt32(figures.get('UpdateSpan', 14400)),
    }, signature='sv')


def update_settings_dict(settings):
    unsigned = {'DesiredAccuracy': 30, 'FixedInterval': 4, 'MaxCorrectionSize': 500,
                'BufferLength': 48, 'SafetyFactor': 2, 'MaxUpdate': 60, 'MaxInterval': 4,
                'StepThreshold': 500}
    flags = {'IgnoreLargeCorrections': True, 'ConstUpdate': True, 'SynchronizeOnStartup': True}
    out = {name: dbus.UInt32(settings.get(name, default)) for name, default in unsigned.items()}
    out.update({name: dbus.Boolean(settings.get(name, default)) for name, default in flags.items()})
    out['TimeValueName'] = dbus.String(settings.get('TimeValueName', 'Hours'))
    return dbus.Dictionary(out, signature='sv')


def last_update_dict(outcome):
    if not outcome:
        return dbus.Dictionary({}, signature='sv')
    return dbus.Dictionary({
        'Sequence': dbus.UInt64(outcome.get('Sequence', 1)),
        'Succeeded': dbus.Boolean(outcome.get('Succeeded', True)),
        'Time': dbus.Int64(outcome.get('Time', 0)),
        'ServerName': dbus.String(outcome.get('ServerName', '')),
        'OffsetMs': dbus.Int64(outcome.get('OffsetMs', 0)),
        'ClockSet': dbus.Boolean(outcome.get('ClockSet', True)),
        'CorrectionRefused': dbus.Boolean(False),
        'UserStarted': dbus.Boolean(False),
        'ClockRefused': dbus.Boolean(False),
    }, signature='sv')


def load(mock, parameters):
    refuse_configure = parameters.get('RefuseConfigure', '')
    refuse_update = parameters.get('RefuseUpdate', '')
    state = {'servers': list(parameters.get('Servers', []))}

    def refuse(words):
        if words:
            raise dbus.exceptions.DBusException(
                words, name='org.freedesktop.DBus.Error.AccessDenied')

    def invalidate(*names):
        mock.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                        [MAIN_IFACE, dbus.Dictionary({}, signature='sv'),
                         dbus.Array(list(names), signature='s')])

    def store_servers():
        mock.props[MAIN_IFACE]['Servers'] = servers_array(state['servers'])
        invalidate('Servers')

    def update_now(self):
        refuse(refuse_update)

    def set_server(self, server):
        refuse(refuse_configure)
        name = str(server['ServerName'])
        kept = [s for s in state['servers'] if s['ServerName'].lower() != name.lower()]
        entry = {key: (str(value) if isinstance(value, dbus.String) else
                       bool(value) if isinstance(value, dbus.Boolean) else int(value))
                 for key, value in server.items()}
        kept.append(entry)
        state['servers'] = kept
        store_servers()

    def remove_server(self, name):
        refuse(refuse_configure)
        state['servers'] = [s for s in state['servers']
                            if s['ServerName'].lower() != str(name).lower()]
        store_servers()

    def test_server(self, server):
        refuse(refuse_configure)
        steps = dbus.Array([
            dbus.Struct(('Resolve', True, dbus.UInt32(2), str(server['ServerAddress'])),
                        signature='sbus'),
            dbus.Struct(('Reply', True, dbus.UInt32(9), '48 bytes'), signature='sbus'),
        ], signature='(sbus)')
        return dbus.Dictionary({
            'Status': dbus.Int32(1), 'Handled': dbus.Boolean(True),
            'OffsetSeconds': dbus.Int32(1), 'OffsetMilliseconds': dbus.UInt16(250),
            'LocalClockBehind': dbus.Boolean(True), 'Offset': dbus.Double(1.25),
            'Delay': dbus.Double(0.009), 'Steps': steps}, signature='sv')

    def set_update_settings(self, settings):
        refuse(refuse_configure)
        current = dict(mock.props[MAIN_IFACE]['UpdateSettings'])
        current.update(settings)
        mock.UpdateProperties(MAIN_IFACE, {
            'UpdateSettings': dbus.Dictionary(current, signature='sv')})

    def set_log_settings(self, settings):
        refuse(refuse_configure)
        current = dict(mock.props[MAIN_IFACE]['LogSettings'])
        current.update(settings)
        mock.UpdateProperties(MAIN_IFACE, {
            'LogSettings': dbus.Dictionary(current, signature='sv')})

    def clear_statistics(self):
        refuse(refuse_configure)
        mock.UpdateProperties(MAIN_IFACE, {'Statistics': statistics_dict({'UpdateSpan': 0})})
        mock.props[MAIN_IFACE]['DriftHistory'] = dbus.Array([], signature='(xx)')
        invalidate('DriftHistory')

    def clear_events(self):
        refuse(refuse_configure)
        mock.props[MAIN_IFACE]['Events'] = dbus.Array([], signature='s')
        invalidate('Events')

    mock.AddMethods(MAIN_IFACE, [
        ('UpdateNow', '', '', update_now),
        ('SetServer', 'a{sv}', '', set_server),
        ('RemoveServer', 's', '', remove_server),
        ('TestServer', 'a{sv}', 'a{sv}', test_server),
        ('SetUpdateSettings', 'a{sv}', '', set_update_settings),
        ('SetLogSettings', 'a{sv}', '', set_log_settings),
        ('ClearStatistics', '', '', clear_statistics),
        ('ClearEvents', '', '', clear_events),
    ])
    history = dbus.Array([dbus.Struct((dbus.Int64(when), dbus.Int64(offset)), signature='xx')
                          for when, offset in parameters.get('DriftHistory', [])],
                         signature='(xx)')
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'StatusText': dbus.String(parameters.get('StatusText', '')),
        'Updating': dbus.Boolean(False),
        'NextUpdate': dbus.Int64(parameters.get('NextUpdate', 0)),
        'LastUpdate': last_update_dict(parameters.get('LastUpdate')),
        'Servers': servers_array(state['servers']),
        'UpdateSettings': update_settings_dict(parameters.get('UpdateSettings', {})),
        'LogSettings': dbus.Dictionary({'HistoryLength': dbus.UInt32(7),
                                        'LogErrors': dbus.Boolean(True)}, signature='sv'),
        'Statistics': statistics_dict(parameters.get('Statistics', {})),
        'DriftHistory': history,
        'Events': dbus.Array(parameters.get('Events', []), signature='s'),
        'ClockMode': dbus.String('disciplined'),
        'FrequencyPpm': dbus.Double(0.0),
        'Version': dbus.String('1.0.0.0'),
    }, signature='sv'))
