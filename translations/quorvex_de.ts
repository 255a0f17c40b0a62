<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>BusRefusal</name>
    <message>
        <source>The Quorvex time service is not running, so nothing was changed.</source>
        <translation>Der Zeitdienst von Quorvex läuft nicht; es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>The Quorvex time service did not answer in time.</source>
        <translation>Der Zeitdienst von Quorvex hat nicht rechtzeitig geantwortet.</translation>
    </message>
</context>
<context>
    <name>CTabView</name>
    <message>
        <source>&amp;Servers</source>
        <translation>&amp;Server</translation>
    </message>
    <message>
        <source>&amp;Update</source>
        <translation>&amp;Aktualisierung</translation>
    </message>
    <message>
        <source>&amp;Time/TimeZone</source>
        <translation>&amp;Zeit/Zeitzone</translation>
    </message>
    <message>
        <source>Stat&amp;istics</source>
        <translation>S&amp;tatistik</translation>
    </message>
    <message>
        <source>St&amp;atus</source>
        <translation>Stat&amp;us</translation>
    </message>
    <message>
        <source>A&amp;bout</source>
        <translation>&amp;Info</translation>
    </message>
</context>
<context>
    <name>EngineTexts</name>
    <message>
        <source>The clock was set.</source>
        <translation>Die Uhr wurde gestellt.</translation>
    </message>
    <message>
        <source>Not allowed to set the clock: the system&apos;s polkit policy said no.</source>
        <translation>Die Uhr darf nicht gestellt werden: die polkit-Richtlinie des Systems lehnt ab.</translation>
    </message>
    <message>
        <source>Clock not set: you are not in group quorvex (ask an administrator to add you).</source>
        <translation>Uhr nicht gestellt: Sie sind nicht in der Gruppe quorvex (ein Administrator kann Sie aufnehmen).</translation>
    </message>
    <message>
        <source>Clock not set: session not active at this machine (timedatectl set-ntp true).</source>
        <translation>Uhr nicht gestellt: Sitzung an diesem Rechner nicht aktiv (timedatectl set-ntp true).</translation>
    </message>
    <message>
        <source>Clock not set: the polkit rule for group quorvex is missing (reinstall).</source>
        <translation>Uhr nicht gestellt: die polkit-Regel für die Gruppe quorvex fehlt (neu installieren).</translation>
    </message>
    <message>
        <source>Setting the clock needs a password: update by hand or join group quorvex.</source>
        <translation>Das Stellen der Uhr braucht ein Passwort: von Hand aktualisieren oder der Gruppe quorvex beitreten.</translation>
    </message>
    <message>
        <source>Clock not set: no password agent here (run sudo quorvex-sync instead).</source>
        <translation>Uhr nicht gestellt: kein Passwort-Agent (stattdessen sudo quorvex-sync ausführen).</translation>
    </message>
    <message>
        <source>Clock not set: the password dialog was closed.</source>
        <translation>Uhr nicht gestellt: der Passwort-Dialog wurde geschlossen.</translation>
    </message>
    <message>
        <source>Clock not set: system time sync is on (timedatectl set-ntp false).</source>
        <translation>Uhr nicht gestellt: die Zeitsynchronisation des Systems ist an (timedatectl set-ntp false).</translation>
    </message>
    <message>
        <source>Cannot set the clock: install systemd-timedated or setcap cap_sys_time+ep.</source>
        <translation>Die Uhr kann nicht gestellt werden: systemd-timedated installieren oder setcap cap_sys_time+ep.</translation>
    </message>
    <message>
        <source>Could not set the clock (see the event log).</source>
        <translation>Die Uhr konnte nicht gestellt werden (siehe Ereignisprotokoll).</translation>
    </message>
    <message>
        <source>NTS certificate not trusted</source>
        <translation>NTS-Zertifikat nicht vertrauenswürdig</translation>
    </message>
    <message>
        <source>NTS name mismatch</source>
        <translation>NTS-Name passt nicht</translation>
    </message>
    <message>
        <source>does not offer NTS</source>
        <translation>bietet kein NTS an</translation>
    </message>
    <message>
        <source>NTS key exchange failed</source>
        <translation>NTS-Schlüsselaustausch fehlgeschlagen</translation>
    </message>
    <message>
        <source>NTS key exchange timed out</source>
        <translation>NTS-Schlüsselaustausch: Zeit abgelaufen</translation>
    </message>
    <message>
        <source>NTS reply failed authentication</source>
        <translation>NTS-Antwort nicht authentisch</translation>
    </message>
    <message>
        <source>NTS cookie too large to send</source>
        <translation>NTS-Cookie zu groß zum Senden</translation>
    </message>
    <message>
        <source>Trying %1.</source>
        <translation>Versuche %1.</translation>
    </message>
    <message>
        <source>%1 Last update: %2s %3ms</source>
        <translation>%1 Letzte Aktualisierung: %2 s %3 ms</translation>
    </message>
    <message>
        <source>Failed %1 (%2).</source>
        <translation>Fehlgeschlagen: %1 (%2).</translation>
    </message>
    <message>
        <source>Failed %1 (%2): %3.</source>
        <translation>Fehlgeschlagen: %1 (%2): %3.</translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation>%1: %2.</translation>
    </message>
    <message>
        <source>Could not find %1 (%2).</source>
        <translation>%1 (%2) wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>Could not reach %1 (%2).</source>
        <translation>%1 (%2) ist nicht erreichbar.</translation>
    </message>
    <message>
        <source>Next try in %1, at %2:%3.</source>
        <translation>Nächster Versuch in %1, um %2:%3.</translation>
    </message>
    <message>
        <source>Also setting this clock: %1.</source>
        <translation>Auch %1 stellt diese Uhr.</translation>
    </message>
    <message>
        <source>Could not set the clock (%1).</source>
        <translation>Die Uhr konnte nicht gestellt werden (%1).</translation>
    </message>
    <message>
        <source>%1&apos;s reply set aside until another confirms it.</source>
        <translation>Antwort von %1 zurückgestellt, bis eine weitere sie bestätigt.</translation>
    </message>
</context>
<context>
    <name>FieldExchange</name>
    <message>
        <source>Please enter a positive integer.</source>
        <translation>Bitte geben Sie eine positive ganze Zahl ein.</translation>
    </message>
    <message>
        <source>Please enter an integer.</source>
        <translation>Bitte geben Sie eine ganze Zahl ein.</translation>
    </message>
    <message>
        <source>Please enter an integer between %1 and %2.</source>
        <translation>Bitte geben Sie eine ganze Zahl zwischen %1 und %2 ein.</translation>
    </message>
</context>
<context>
    <name>OtherServiceStatus</name>
    <message>
        <source>Time kept by %1, in step with %2, offset %3</source>
        <translation>Zeit von %1, im Takt mit %2, Abweichung %3</translation>
    </message>
    <message>
        <source>Time kept by %1, in step with %2</source>
        <translation>Zeit von %1, im Takt mit %2</translation>
    </message>
    <message>
        <source>Time kept by %1, in step, offset %2</source>
        <translation>Zeit von %1, im Takt, Abweichung %2</translation>
    </message>
    <message>
        <source>Time kept by %1, in step</source>
        <translation>Zeit von %1, im Takt</translation>
    </message>
    <message>
        <source>Time kept by %1, not in step yet, trying %2</source>
        <translation>Zeit von %1, noch nicht im Takt, versucht %2</translation>
    </message>
    <message>
        <source>Time kept by %1, not in step yet</source>
        <translation>Zeit von %1, noch nicht im Takt</translation>
    </message>
    <message>
        <source>Time kept by %1 (its state could not be read)</source>
        <translation>Zeit von %1 (Zustand unlesbar)</translation>
    </message>
    <message>
        <source>Time kept by %1, following %2</source>
        <translation>Zeit von %1, folgt %2</translation>
    </message>
    <message>
        <source>Time kept by %1</source>
        <translation>Zeit von %1</translation>
    </message>
    <message>
        <source>Update Now to change.</source>
        <translation>Wechsel mit PC-Uhr jetzt synchronisieren.</translation>
    </message>
</context>
<context>
    <name>TrayToolTip</name>
    <message>
        <source>%1 %2</source>
        <extracomment>A time on another day than today: the day&apos;s short name, then the time.</extracomment>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>Not updated yet; next at %1</source>
        <translation>Noch nicht aktualisiert; nächste Aktualisierung um %1</translation>
    </message>
    <message>
        <source>Not updated yet</source>
        <translation>Noch nicht aktualisiert</translation>
    </message>
    <message>
        <source>Updated %1 from %2, %3; next at %4</source>
        <translation>Aktualisiert um %1 von %2, %3; nächste um %4</translation>
    </message>
    <message>
        <source>Updated %1 from %2, %3</source>
        <translation>Aktualisiert um %1 von %2, %3</translation>
    </message>
    <message>
        <source>Update failed at %1; next at %2</source>
        <translation>Aktualisierung um %1 fehlgeschlagen; nächste um %2</translation>
    </message>
    <message>
        <source>Update failed at %1</source>
        <translation>Aktualisierung um %1 fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>UpdateNotifications</name>
    <message>
        <source>Clock updates work again</source>
        <translation>Die Uhr wird wieder aktualisiert</translation>
    </message>
    <message>
        <source>The clock was updated from %1.</source>
        <translation>Die Uhr wurde von %1 aktualisiert.</translation>
    </message>
    <message>
        <source>Large clock correction refused</source>
        <translation>Große Korrektur der Uhr abgelehnt</translation>
    </message>
    <message>
        <source>%1 puts the clock %2 s behind; that is more than the correction limit, so the clock was left alone. Use &quot;Update PC Clock Now&quot; to decide.</source>
        <translation>Laut %1 geht die Uhr %2 s nach; das ist mehr als die Korrekturgrenze, daher wurde die Uhr nicht verändert. Entscheiden Sie mit „PC-Uhr jetzt synchronisieren“.</translation>
    </message>
    <message>
        <source>%1 puts the clock %2 s ahead; that is more than the correction limit, so the clock was left alone. Use &quot;Update PC Clock Now&quot; to decide.</source>
        <translation>Laut %1 geht die Uhr %2 s vor; das ist mehr als die Korrekturgrenze, daher wurde die Uhr nicht verändert. Entscheiden Sie mit „PC-Uhr jetzt synchronisieren“.</translation>
    </message>
    <message>
        <source>Clock updates are failing</source>
        <translation>Die Aktualisierung der Uhr schlägt fehl</translation>
    </message>
    <message>
        <source>No time server of the list gave a usable answer. The Status page tells what each server did.</source>
        <translation>Kein Zeitserver der Liste hat brauchbar geantwortet. Die Seite „Status“ zeigt, was jeder Server getan hat.</translation>
    </message>
</context>
<context>
    <name>quorvex::ui::BusFront</name>
    <message>
        <source>The Quorvex time service has stopped; waiting for it to start again.</source>
        <translation>Der Zeitdienst von Quorvex wurde beendet; warte auf seinen Neustart.</translation>
    </message>
    <message>
        <source>Update PC Clock Now</source>
        <translation>PC-Uhr jetzt synchronisieren</translation>
    </message>
    <message>
        <source>Servers</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisierung</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Clear All Statistics</source>
        <translation>Alle Statistiken löschen</translation>
    </message>
    <message>
        <source>Clear All Events</source>
        <translation>Alle Ereignisse löschen</translation>
    </message>
</context>
<context>
    <name>quorvex::ui::CMainFrame</name>
    <message>
        <source>Velmarin Quorvex (dry run)</source>
        <translation>Velmarin Quorvex (Probelauf)</translation>
    </message>
    <message>
        <source>Velmarin Quorvex (system service)</source>
        <translation>Velmarin Quorvex (Systemdienst)</translation>
    </message>
    <message>
        <source>&amp;Restore</source>
        <translation>&amp;Wiederherstellen</translation>
    </message>
    <message>
        <source>&amp;Hide</source>
        <translation>&amp;Ausblenden</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Update PC Clock Now</source>
        <translation>PC-Uhr jetzt &amp;synchronisieren</translation>
    </message>
</context>
<context>
    <name>quorvex::ui::ClockKeeperChoice</name>
    <message>
        <source>No other time service keeps the clock now: Quorvex keeps it.</source>
        <translation>Kein anderer Zeitdienst stellt die Uhr mehr: Quorvex übernimmt das.</translation>
    </message>
    <message>
        <source>%2 keeps this computer&apos;s clock already. Two programs that set one clock work against each other, so one of them should keep it.

Keep %1: Quorvex makes no corrections of its own and shows how %1 keeps the time.

Let Quorvex keep the time: the system starts Quorvex&apos;s service (quorvex-sync.service) in place of %1; an administrator&apos;s consent may be asked for.

The choice is remembered; &quot;Update PC Clock Now&quot; offers it again.</source>
        <translation>%2 stellt die Uhr dieses Computers bereits. Zwei Programme, die eine Uhr stellen, arbeiten gegeneinander; daher sollte nur eines von ihnen das tun.

%1 behalten: Quorvex korrigiert nichts selbst und zeigt, wie %1 die Zeit hält.

Quorvex die Zeit halten lassen: Das System startet den Dienst von Quorvex (quorvex-sync.service) anstelle von %1; dazu kann die Zustimmung eines Administrators nötig sein.

Die Wahl wird gespeichert; „PC-Uhr jetzt synchronisieren“ bietet sie erneut an.</translation>
    </message>
    <message>
        <source>Keep %1</source>
        <translation>%1 behalten</translation>
    </message>
    <message>
        <source>Let Quorvex Keep the Time</source>
        <translation>Quorvex die Zeit halten lassen</translation>
    </message>
    <message>
        <source>Asking the system to let Quorvex&apos;s service keep the time.</source>
        <translation>Das System wird gebeten, den Dienst von Quorvex die Zeit halten zu lassen.</translation>
    </message>
    <message>
        <source>This window shows and edits the service&apos;s settings as soon as it runs.</source>
        <translation>Dieses Fenster zeigt und ändert die Einstellungen des Dienstes, sobald er läuft.</translation>
    </message>
    <message>
        <source>Who Keeps the Time</source>
        <translation>Wer hält die Zeit?</translation>
    </message>
    <message>
        <source>Quorvex&apos;s service keeps the time now; this window shows it as soon as it runs.</source>
        <translation>Der Dienst von Quorvex hält jetzt die Zeit; dieses Fenster zeigt ihn, sobald er läuft.</translation>
    </message>
    <message>
        <source>the other time service</source>
        <translation>der andere Zeitdienst</translation>
    </message>
    <message>
        <source>Until then %1 keeps the time.</source>
        <translation>Bis dahin hält %1 die Zeit.</translation>
    </message>
    <message>
        <source>The system chose Quorvex&apos;s service (quorvex-sync.service) to keep the time and stopped %1.</source>
        <translation>Das System hat den Dienst von Quorvex (quorvex-sync.service) gewählt, um die Zeit zu halten, und %1 beendet.</translation>
    </message>
    <message>
        <source>Quorvex&apos;s service (quorvex-sync.service) is not installed, so the system cannot hand the time over to it. Install the package quorvex-sync.</source>
        <translation>Der Dienst von Quorvex (quorvex-sync.service) ist nicht installiert, daher kann das System ihm die Zeit nicht übergeben. Installieren Sie das Paket quorvex-sync.</translation>
    </message>
    <message>
        <source>the other NTP unit</source>
        <translation>die andere NTP-Unit</translation>
    </message>
    <message>
        <source>The system chose %1 again: it comes before Quorvex&apos;s service in the system&apos;s list of NTP units (ntp-units.d). An administrator can switch: sudo systemctl disable --now %1; sudo systemctl enable --now quorvex-sync.service.</source>
        <translation>Das System hat wieder %1 gewählt: Es steht in der Liste der NTP-Units des Systems (ntp-units.d) vor dem Dienst von Quorvex. Ein Administrator kann umstellen: sudo systemctl disable --now %1; sudo systemctl enable --now quorvex-sync.service.</translation>
    </message>
    <message>
        <source>systemd-timedated is not there to hand the time over to Quorvex&apos;s service. An administrator can switch by hand: sudo systemctl enable --now quorvex-sync.service.</source>
        <translation>systemd-timedated ist nicht vorhanden, um die Zeit an den Dienst von Quorvex zu übergeben. Ein Administrator kann von Hand umstellen: sudo systemctl enable --now quorvex-sync.service.</translation>
    </message>
    <message>
        <source>The system&apos;s policy (polkit) did not allow you to change the time service: that needs an administrator. Ask one to run: sudo timedatectl set-ntp true.</source>
        <translation>Die Richtlinie des Systems (polkit) hat Ihnen nicht erlaubt, den Zeitdienst zu wechseln: Dazu ist ein Administrator nötig. Bitten Sie ihn, Folgendes auszuführen: sudo timedatectl set-ntp true.</translation>
    </message>
    <message>
        <source>Changing the time service needs an administrator&apos;s password, and no password agent answered to ask for it (a text session has none). Run: sudo timedatectl set-ntp true.</source>
        <translation>Zum Wechsel des Zeitdienstes ist das Passwort eines Administrators nötig, und kein Passwort-Agent hat geantwortet, um danach zu fragen (eine Textsitzung hat keinen). Führen Sie aus: sudo timedatectl set-ntp true.</translation>
    </message>
    <message>
        <source>Nothing was changed: the password dialog was closed.</source>
        <translation>Nichts wurde geändert: Der Passwortdialog wurde geschlossen.</translation>
    </message>
    <message>
        <source>Nothing was changed: the request was withdrawn.</source>
        <translation>Nichts wurde geändert: Die Anfrage wurde zurückgezogen.</translation>
    </message>
    <message>
        <source>no reason given</source>
        <translation>kein Grund angegeben</translation>
    </message>
    <message>
        <source>The system could not hand the time over to Quorvex&apos;s service (%1).</source>
        <translation>Das System konnte die Zeit nicht an den Dienst von Quorvex übergeben (%1).</translation>
    </message>
</context>
<context>
    <name>quorvex::ui::DialogAbout</name>
    <message>
        <source>Product Version %1.%2.%3.%4    Build date: %5  %6</source>
        <translation>Produktversion %1.%2.%3.%4    Erstellt am: %5  %6</translation>
    </message>
    <message>
        <source>About Quorvex</source>
        <translation>Über Quorvex</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>:/about.html</source>
        <extracomment>The about text&apos;s resource: a language with an about text of its own names it here (:/about_de.html).</extracomment>
        <translation>:/about_de.html</translation>
    </message>
</context>
<context>
    <name>quorvex::ui::DialogAdvanced</name>
    <message>
        <source>Advanced Settings</source>
        <translation>Erweiterte Einstellungen</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Buffer Length</source>
        <translation>&amp;Pufferlänge</translation>
    </message>
    <message>
        <source>Hour(s).</source>
        <translation>Stunde(n).</translation>
    </message>
    <message>
        <source>Length of statistics buffer.</source>
        <translation>Länge des Statistikpuffers.</translation>
    </message>
    <message>
        <source>&amp;Safety Factor</source>
        <translation>&amp;Sicherheitsfaktor</translation>
    </message>
    <message>
        <source>Factor with which to divide update interval for safety.</source>
        <translation>Faktor, durch den der Aktualisierungsabstand zur Sicherheit geteilt wird.</translation>
    </message>
    <message>
        <source>Ma&amp;ximum Update Interval</source>
        <translation>Ma&amp;ximaler Aktualisierungsabstand</translation>
    </message>
    <message>
        <source>Maximum time to wait before re-synchronizing clock under any circumstances.</source>
        <translation>Längste Wartezeit, nach der die Uhr in jedem Fall erneut synchronisiert wird.</translation>
    </message>
    <message>
        <source>Mi&amp;nimum Update Interval</source>
        <translation>Mi&amp;nimaler Aktualisierungsabstand</translation>
    </message>
    <message>
        <source>second(s).</source>
        <translation>Sekunde(n).</translation>
    </message>
    <message>
        <source>Minimum time to wait before re-synchronizing clock.</source>
        <translation>Kürzeste Wartezeit, bevor die Uhr erneut synchronisiert wird.</translation>
    </message>
</context>
<context>
    <name>quorvex::ui::DialogServers</name>
    <message>
        <source>Servers</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>Erfolg</translation>
    </message>
    <message>
        <source>Test Ser&amp;ver </source>
        <translation>Server t&amp;esten </translation>
    </message>
    <message>
        <source>Ignore NTP Unloc&amp;k Alarm</source>
        <translation>NTP-Alarm „nicht synchron“ i&amp;gnorieren</translation>
    </message>
    <message>
        <source>Use &amp;NTS</source>
        <translation>NTS &amp;verwenden</translation>
    </message>
    <message>
        <source>A&amp;dd</source>
        <translation>&amp;Hinzufügen</translation>
    </message>
    <message>
        <source>D&amp;elete</source>
        <translation>L&amp;öschen</translation>
    </message>
    <message>
        <source>A&amp;pply</source>
        <translation>Ü&amp;bernehmen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>Hil&amp;fe</translation>
    </message>
    <message>
        <source>Server &amp;List</source>
        <translation>Server&amp;liste</translation>
    </message>
    <message>
        <source>Server List</source>
        <translation>Serverliste</translation>
    </message>
    <message>
        <source>The list has no time server yet. Enter one on the right and click Add, or use the public pool of volunteer servers:</source>
        <translation>Die Liste enthält noch keinen Zeitserver. Tragen Sie rechts einen ein und klicken Sie auf „Hinzufügen“, oder nutzen Sie den öffentlichen Pool ehrenamtlich betriebener Server:</translation>
    </message>
    <message>
        <source>Add pool.ntp.or&amp;g</source>
        <extracomment>The button that adds the public pool; pool.ntp.org is its address.</extracomment>
        <translation>p&amp;ool.ntp.org hinzufügen</translation>
    </message>
    <message>
        <source>Site Na&amp;me</source>
        <translation>&amp;Name</translation>
    </message>
    <message>
        <source>Server Add&amp;ress</source>
        <translation>Se&amp;rveradresse</translation>
    </message>
    <message>
        <source>Priorit&amp;y</source>
        <translation>&amp;Priorität</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Niedrig</translation>
    </message>
    <message>
        <source>Med</source>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Time&amp;out (secs)</source>
        <translation>Zeitli&amp;mit (Sek.)</translation>
    </message>
    <message>
        <source>Retry &amp;Count</source>
        <translation>Versu&amp;che</translation>
    </message>
    <message>
        <source>List of servers and their reliability.</source>
        <translation>Liste der Server und ihrer Zuverlässigkeit.</translation>
    </message>
    <message>
        <source>Click here to apply changes.</source>
        <translation>Hier klicken, um die Änderungen zu übernehmen.</translation>
    </message>
    <message>
        <source>Click here to add a new server.</source>
        <translation>Hier klicken, um einen neuen Server hinzuzufügen.</translation>
    </message>
    <message>
        <source>Click here to delete selected server.</source>
        <translation>Hier klicken, um den gewählten Server zu löschen.</translation>
    </message>
    <message>
        <source>Click here to test the server (sets the time when it answers within the limit.)</source>
        <translation>Hier klicken, um den Server zu testen (stellt die Uhr, wenn seine Antwort innerhalb der Grenze liegt).</translation>
    </message>
    <message>
        <source>Name of site.</source>
        <translation>Name des Servers.</translation>
    </message>
    <message>
        <source>Address of the server.</source>
        <translation>Adresse des Servers.</translation>
    </message>
    <message>
        <source>Sets the order in which servers are tried.</source>
        <translation>Legt die Reihenfolge fest, in der die Server gefragt werden.</translation>
    </message>
    <message>
        <source>Accept an unlocked server time update.</source>
        <translation>Auch die Zeit eines Servers annehmen, der nicht mit seiner Referenz synchron ist.</translation>
    </message>
    <message>
        <source>Authenticate the server and its replies (Network Time Security).</source>
        <translation>Den Server und seine Antworten authentifizieren (Network Time Security).</translation>
    </message>
    <message>
        <source>How long before giving up on server.</source>
        <translation>Wie lange auf den Server gewartet wird.</translation>
    </message>
    <message>
        <source>How many times to try, for this particular server.</source>
        <translation>Wie oft dieser Server gefragt wird.</translation>
    </message>
    <message>
        <source>How often to try.</source>
        <translation>Wie oft gefragt wird.</translation>
    </message>
    <message>
        <source>Adds pool.ntp.org, the public pool of volunteer time servers.</source>
        <translation>Fügt pool.ntp.org hinzu, den öffentlichen Pool ehrenamtlich betriebener Zeitserver.</translation>
    </message>
    <message>
        <source>Timeout in seconds</source>
        <translation>Zeitlimit in Sekunden</translation>
    </message>
    <message>
        <source>Retry Count</source>
        <translation>Anzahl der Versuche</translation>
    </message>
    <message>
        <source>Cannot set number of attempts to less than 0.</source>
        <translation>Die Anzahl der Versuche kann nicht kleiner als 1 sein.</translation>
    </message>
    <message>
        <source>Cannot set number of attempts to less than one second.</source>
        <translation>Das Zeitlimit kann nicht kürzer als eine Sekunde sein.</translation>
    </message>
    <message>
        <source>Please enter an integer value greater than 0.</source>
        <translation>Bitte geben Sie eine ganze Zahl größer als 0 ein.</translation>
    </message>
    <message>
        <source>Bad value for number of attempts.</source>
        <translation>Ungültiger Wert für die Anzahl der Versuche.</translation>
    </message>
    <message>
        <source>Bad value for timeout.</source>
        <translation>Ungültiger Wert für das Zeitlimit.</translation>
    </message>
    <message>
        <source>Bad value for the server name.</source>
        <translation>Ungültiger Wert für den Servernamen.</translation>
    </message>
    <message>
        <source>The server name cannot be blank.</source>
        <translation>Der Servername darf nicht leer sein.</translation>
    </message>
    <message>
        <source>Bad value for the server address.</source>
        <translation>Ungültiger Wert für die Serveradresse.</translation>
    </message>
    <message>
        <source>The server address cannot be blank.</source>
        <translation>Die Serveradresse darf nicht leer sein.</translation>
    </message>
    <message>
        <source>The server name cannot contain control characters.</source>
        <translation>Der Servername darf keine Steuerzeichen enthalten.</translation>
    </message>
    <message>
        <source>The server address cannot contain control characters.</source>
        <translation>Die Serveradresse darf keine Steuerzeichen enthalten.</translation>
    </message>
    <message>
        <source>The server address cannot be longer than %1 characters.</source>
        <translation>Die Serveradresse darf höchstens %1 Zeichen lang sein.</translation>
    </message>
    <message>
        <source>Please enter a host name or an address, optionally followed by :port.</source>
        <translation>Bitte geben Sie einen Rechnernamen oder eine Adresse ein, wahlweise gefolgt von :Port.</translation>
    </message>
    <message>
        <source>Could not find entry %1</source>
        <translation>Eintrag %1 nicht gefunden</translation>
    </message>
    <message>
        <source>Could not find the manual (manual.html).</source>
        <translation>Das Handbuch (manual.html) wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>No program could open the manual.</source>
        <translation>Kein Programm konnte das Handbuch öffnen.</translation>
    </message>
</context>
<context>
    <name>quorvex::ui::DialogStats</name>
    <message>
        <source>%1secs, %2 msecs</source>
        <translation>%1 s, %2 ms</translation>
    </message>
    <message>
        <source>%1 secs</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 msecs</source>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>%1 hrs, %2 mins</source>
        <translation>%1 Std., %2 Min.</translation>
    </message>
    <message>
        <source>%1 msecs/day</source>
        <translation>%1 ms/Tag</translation>
    </message>
    <message>
        <source>No statistics available</source>
        <translation>Keine Statistik vorhanden</translation>
    </message>
    <message>
        <source>Connection Statistics</source>
        <translation>Verbindungsstatistik</translation>
    </message>
    <message>
        <source>Total number of corrections attempted (F+N).</source>
        <translation>Gesamtzahl der versuchten Korrekturen (F+N).</translation>
    </message>
    <message>
        <source>Total number of corrections (N).</source>
        <translation>Gesamtzahl der Korrekturen (N).</translation>
    </message>
    <message>
        <source>Number of times any server failed to respond (F).</source>
        <translation>Wie oft ein Server nicht geantwortet hat (F).</translation>
    </message>
    <message>
        <source>Number of corrections attempted</source>
        <translation>Versuchte Korrekturen</translation>
    </message>
    <message>
        <source>Number of successful corrections</source>
        <translation>Erfolgreiche Korrekturen</translation>
    </message>
    <message>
        <source>Connection failures</source>
        <translation>Verbindungsfehler</translation>
    </message>
    <message>
        <source>Quality Statistics</source>
        <translation>Qualitätsstatistik</translation>
    </message>
    <message>
        <source>Average correction (D/N).</source>
        <translation>Durchschnittliche Korrektur (D/N).</translation>
    </message>
    <message>
        <source>The size of the last correction in seconds and milliseconds.</source>
        <translation>Größe der letzten Korrektur in Sekunden und Millisekunden.</translation>
    </message>
    <message>
        <source>Total drift. Accumulates over time (D).</source>
        <translation>Gesamte Abweichung, über die Zeit aufsummiert (D).</translation>
    </message>
    <message>
        <source>How much time between corrections.</source>
        <translation>Zeit zwischen zwei Korrekturen.</translation>
    </message>
    <message>
        <source>Total time statistics have been gathered.</source>
        <translation>Wie lange die Statistik schon gesammelt wird.</translation>
    </message>
    <message>
        <source>Average correction</source>
        <translation>Durchschnittliche Korrektur</translation>
    </message>
    <message>
        <source>Last correction</source>
        <translation>Letzte Korrektur</translation>
    </message>
    <message>
        <source>Clock drift</source>
        <translation>Gangabweichung der Uhr</translation>
    </message>
    <message>
        <source>Time between updates</source>
        <translation>Zeit zwischen Aktualisierungen</translation>
    </message>
    <message>
        <source>Total Time Span</source>
        <translation>Gesamter Zeitraum</translation>
    </message>
    <message>
        <source>&amp;Clear All Statistics</source>
        <translation>Alle Statistiken &amp;löschen</translation>
    </message>
    <message>
        <source>Reverts to the state of just starting up.</source>
        <translation>Setzt alles auf den Stand beim ersten Start zurück.</translation>
    </message>
    <message>
        <source>Clear All Statistics</source>
        <translation>Alle Statistiken löschen</translation>
    </message>
    <message>
        <source>Are you sure?</source>
        <translation>Sind Sie sicher?</translation>
    </message>
    <message>
        <source>Signs as in the event log: + the clock was behind the servers and was set forward, - it was ahead and was set back.</source>
        <translation>Vorzeichen wie im Ereignisprotokoll: + die Uhr ging gegenüber den Servern nach und wurde vorgestellt, - sie ging vor und wurde zurückgestellt.</translation>
    </message>
</context>
<context>
    <name>quorvex::ui::DialogStatus</name>
    <message>
        <source>Servers</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Recent Status</source>
        <translation>Letzter Status</translation>
    </message>
    <message>
        <source>Recent Quality</source>
        <translation>Letzte Qualität</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>Erfolg</translation>
    </message>
    <message>
        <source>Log File</source>
        <translation>Protokolldatei</translation>
    </message>
    <message>
        <source>&amp;Enable Logging</source>
        <translation>&amp;Protokoll führen</translation>
    </message>
    <message>
        <source>&amp;Clear Logfile</source>
        <translation>Protokoll &amp;löschen</translation>
    </message>
    <message>
        <source>Days of history</source>
        <translation>Tage im Verlauf</translation>
    </message>
    <message>
        <source>Server status</source>
        <translation>Serverstatus</translation>
    </message>
    <message>
        <source>Events</source>
        <translation>Ereignisse</translation>
    </message>
    <message>
        <source>&amp;Maintain</source>
        <translation>&amp;Verlauf der letzten</translation>
    </message>
    <message>
        <source>day(s) of history.</source>
        <translation>Tag(e) aufbewahren.</translation>
    </message>
    <message>
        <source>Turn on error-logging.</source>
        <translation>Schaltet das Fehlerprotokoll ein.</translation>
    </message>
    <message>
        <source>Keeps the log for this many days.</source>
        <translation>So viele Tage bleibt das Protokoll erhalten.</translation>
    </message>
    <message>
        <source>Clears the event log.</source>
        <translation>Löscht das Ereignisprotokoll.</translation>
    </message>
    <message>
        <source>Status of every server, availability and reliability.</source>
        <translation>Status jedes Servers: Erreichbarkeit und Zuverlässigkeit.</translation>
    </message>
    <message>
        <source>Clear All Events</source>
        <translation>Alle Ereignisse löschen</translation>
    </message>
    <message>
        <source>Are you sure?</source>
        <translation>Sind Sie sicher?</translation>
    </message>
    <message>
        <source>Available</source>
        <translation>Erreichbar</translation>
    </message>
    <message>
        <source>Unresponsive</source>
        <translation>Keine Antwort</translation>
    </message>
    <message>
        <source>Unreachable</source>
        <translation>Nicht erreichbar</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message>
        <source>Valid</source>
        <translation>Gültig</translation>
    </message>
    <message>
        <source>Invalid</source>
        <translation>Ungültig</translation>
    </message>
    <message>
        <source>Unlocked</source>
        <translation>Nicht synchron</translation>
    </message>
    <message>
        <source>Too much drift</source>
        <translation>Zu große Abweichung</translation>
    </message>
</context>
<context>
    <name>quorvex::ui::DialogTestServer</name>
    <message>
        <source>Step</source>
        <translation>Schritt</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>What happened</source>
        <translation>Was geschah</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Testing Server</source>
        <translation>Server wird getestet</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Seconds Left</source>
        <translation>Verbleibende Sekunden</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Diagnosis</source>
        <translation>Diagnose</translation>
    </message>
    <message>
        <source>Each step of the test, with what happened.</source>
        <translation>Jeder Schritt des Tests und was dabei geschah.</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Verbinde …</translation>
    </message>
    <message>
        <source>Success. Drift %1s %2ms</source>
        <translation>Erfolg. Abweichung %1 s %2 ms</translation>
    </message>
    <message>
        <source>Available.</source>
        <translation>Erreichbar.</translation>
    </message>
    <message>
        <source>Unresponsive.</source>
        <translation>Keine Antwort.</translation>
    </message>
    <message>
        <source>Unreachable.</source>
        <translation>Nicht erreichbar.</translation>
    </message>
    <message>
        <source>Unlocked.</source>
        <translation>Nicht synchron.</translation>
    </message>
    <message>
        <source>Time difference too large.</source>
        <translation>Zeitunterschied zu groß.</translation>
    </message>
    <message>
        <source>Timed out.</source>
        <translation>Zeit überschritten.</translation>
    </message>
    <message>
        <source>Failed.</source>
        <translation>Fehlgeschlagen.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Gelungen</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>no answer within the timeout</source>
        <translation>keine Antwort innerhalb des Zeitlimits</translation>
    </message>
    <message>
        <source>waiting</source>
        <translation>wartet</translation>
    </message>
</context>
<context>
    <name>quorvex::ui::DialogTimeZone</name>
    <message>
        <source>%1 24HR</source>
        <extracomment>The 24-hour form of the time: &quot;17:05:09 24HR&quot;.</extracomment>
        <translation>%1 Uhr</translation>
    </message>
    <message>
        <source>Time:</source>
        <translation>Uhrzeit:</translation>
    </message>
    <message>
        <source>Date:</source>
        <translation>Datum:</translation>
    </message>
    <message>
        <source>Current Timezone</source>
        <translation>Aktuelle Zeitzone</translation>
    </message>
    <message>
        <source>Your time zone.</source>
        <translation>Ihre Zeitzone.</translation>
    </message>
    <message>
        <source>Current UTC time.</source>
        <translation>Aktuelle Uhrzeit in UTC.</translation>
    </message>
    <message>
        <source>Current UTC date.</source>
        <translation>Aktuelles Datum in UTC.</translation>
    </message>
    <message>
        <source>Current local time.</source>
        <translation>Aktuelle Ortszeit.</translation>
    </message>
    <message>
        <source>Current local date.</source>
        <translation>Aktuelles Datum der Ortszeit.</translation>
    </message>
    <message>
        <source>UTC time</source>
        <translation>UTC-Uhrzeit</translation>
    </message>
    <message>
        <source>UTC time, 24-hour</source>
        <translation>UTC-Uhrzeit, 24 Stunden</translation>
    </message>
    <message>
        <source>UTC date</source>
        <translation>UTC-Datum</translation>
    </message>
    <message>
        <source>Local time</source>
        <translation>Ortszeit</translation>
    </message>
    <message>
        <source>Local time, 24-hour</source>
        <translation>Ortszeit, 24 Stunden</translation>
    </message>
    <message>
        <source>Local date</source>
        <translation>Datum der Ortszeit</translation>
    </message>
    <message>
        <source>UTC</source>
        <translation>UTC</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>Ortszeit</translation>
    </message>
    <message>
        <source>Set Time/Time&amp;Zone</source>
        <translation>Uhrzeit/Zeitzone &amp;einstellen</translation>
    </message>
    <message>
        <source>Opens the desktop&apos;s date and time settings.</source>
        <translation>Öffnet die Datums- und Zeiteinstellungen der Arbeitsumgebung.</translation>
    </message>
    <message>
        <source>The date and time settings are open already.</source>
        <translation>Die Datums- und Zeiteinstellungen sind bereits geöffnet.</translation>
    </message>
    <message>
        <source>No date and time settings tool found.</source>
        <translation>Kein Programm für die Datums- und Zeiteinstellungen gefunden.</translation>
    </message>
</context>
<context>
    <name>quorvex::ui::DialogUpdate</name>
    <message>
        <source>Update</source>
        <translation>Aktualisierung</translation>
    </message>
    <message>
        <source>&amp;Fixed Interval</source>
        <translation>&amp;Fester Abstand</translation>
    </message>
    <message>
        <source>Sets the time at a fixed interval.</source>
        <translation>Stellt die Uhr in einem festen Abstand.</translation>
    </message>
    <message>
        <source>Set clock &amp;every</source>
        <translation>U&amp;hr stellen alle</translation>
    </message>
    <message>
        <source>Units of time for the fixed interval.</source>
        <translation>Zeiteinheiten des festen Abstands.</translation>
    </message>
    <message>
        <source>Select the interval units, eg. 5 hours or 30 minutes, etc.</source>
        <translation>Wählen Sie die Einheit des Abstands, z. B. 5 Stunden oder 30 Minuten.</translation>
    </message>
    <message>
        <source>Minutes</source>
        <translation>Minuten</translation>
    </message>
    <message>
        <source>Hours</source>
        <translation>Stunden</translation>
    </message>
    <message>
        <source>Days</source>
        <translation>Tage</translation>
    </message>
    <message>
        <source>Set clock every</source>
        <translation>Uhr stellen alle</translation>
    </message>
    <message>
        <source>Target Time Accu&amp;racy</source>
        <translation>Ziel&amp;genauigkeit</translation>
    </message>
    <message>
        <source>Fix the clock if it drifts more than a certain amount.</source>
        <translation>Stellt die Uhr, wenn sie um mehr als einen bestimmten Betrag abweicht.</translation>
    </message>
    <message>
        <source>&amp;Desired accuracy of local clock to time servers</source>
        <translation>Ge&amp;wünschte Genauigkeit der lokalen Uhr gegenüber den Zeitservern</translation>
    </message>
    <message>
        <source>Update the clock if it drifts more than this amount.</source>
        <translation>Stellt die Uhr, wenn sie um mehr als diesen Betrag abweicht.</translation>
    </message>
    <message>
        <source>Fix the clock if it drifts more than this amount.</source>
        <translation>Stellt die Uhr, wenn sie um mehr als diesen Betrag abweicht.</translation>
    </message>
    <message>
        <source>second(s).</source>
        <translation>Sekunde(n).</translation>
    </message>
    <message>
        <source>Desired accuracy in seconds</source>
        <translation>Gewünschte Genauigkeit in Sekunden</translation>
    </message>
    <message>
        <source>Interval units</source>
        <translation>Einheit des Abstands</translation>
    </message>
    <message>
        <source>Ad&amp;vanced Settings</source>
        <translation>&amp;Erweiterte Einstellungen</translation>
    </message>
    <message>
        <source>Allows access to advanced settings.</source>
        <translation>Öffnet die erweiterten Einstellungen.</translation>
    </message>
    <message>
        <source>Max Time Correction</source>
        <translation>Größte Zeitkorrektur</translation>
    </message>
    <message>
        <source>I&amp;gnore Corrections greater than</source>
        <translation>&amp;Korrekturen ignorieren größer als</translation>
    </message>
    <message>
        <source>Ignore server whose time difference is greater than this.</source>
        <translation>Einen Server ignorieren, dessen Zeitunterschied größer ist.</translation>
    </message>
    <message>
        <source>Ignore corrections that are greater than this, because the time server is probably wrong.</source>
        <translation>Größere Korrekturen ignorieren, da dann vermutlich der Zeitserver falsch geht.</translation>
    </message>
    <message>
        <source>Largest correction in seconds</source>
        <translation>Größte Korrektur in Sekunden</translation>
    </message>
    <message>
        <source>S&amp;ynchronize on Startup</source>
        <translation>&amp;Beim Start synchronisieren</translation>
    </message>
    <message>
        <source>Synchronize the clock on starting Quorvex.</source>
        <translation>Synchronisiert die Uhr, wenn Quorvex startet.</translation>
    </message>
    <message>
        <source>Update PC &amp;Clock Now</source>
        <translation>PC-Uhr &amp;jetzt synchronisieren</translation>
    </message>
    <message>
        <source>Synchronize the clock immediately.</source>
        <translation>Synchronisiert die Uhr sofort.</translation>
    </message>
    <message>
        <source>Desktop</source>
        <translation>Arbeitsumgebung</translation>
    </message>
    <message>
        <source>Start at &amp;Login</source>
        <translation>&amp;Mit der Anmeldung starten</translation>
    </message>
    <message>
        <source>Start Quorvex in the notification area when you log in.</source>
        <translation>Startet Quorvex bei der Anmeldung im Benachrichtigungsbereich.</translation>
    </message>
    <message>
        <source>Show &amp;Notifications</source>
        <translation>Be&amp;nachrichtigungen anzeigen</translation>
    </message>
    <message>
        <source>Tell on the desktop when updates start failing, work again, or refuse a large correction.</source>
        <translation>Meldet auf der Arbeitsfläche, wenn Aktualisierungen fehlschlagen, wieder gelingen oder eine große Korrektur ablehnen.</translation>
    </message>
    <message>
        <source>Start at Login</source>
        <translation>Mit der Anmeldung starten</translation>
    </message>
    <message>
        <source>Could not write %1: %2</source>
        <translation>%1 konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Could not remove %1: %2</source>
        <translation>%1 konnte nicht entfernt werden: %2</translation>
    </message>
    <message>
        <source>In message update</source>
        <translation>Aktualisierung läuft</translation>
    </message>
    <message>
        <source>Currently updating already.</source>
        <translation>Die Uhr wird gerade bereits aktualisiert.</translation>
    </message>
    <message>
        <source>Please enter an integer value greater than 0.</source>
        <translation>Bitte geben Sie eine ganze Zahl größer als 0 ein.</translation>
    </message>
    <message>
        <source>Bad value for maximum correction size.</source>
        <translation>Ungültiger Wert für die größte Korrektur.</translation>
    </message>
    <message>
        <source>Bad value for clock update frequency.</source>
        <translation>Ungültiger Wert für den Aktualisierungsabstand.</translation>
    </message>
    <message>
        <source>Bad value for desired accuracy.</source>
        <translation>Ungültiger Wert für die gewünschte Genauigkeit.</translation>
    </message>
</context>
<context>
    <name>quorvex::ui::DriftChart</name>
    <message>
        <source>Recent corrections</source>
        <translation>Letzte Korrekturen</translation>
    </message>
    <message>
        <source>No corrections recorded yet.</source>
        <translation>Noch keine Korrekturen aufgezeichnet.</translation>
    </message>
    <message>
        <source>Recent corrections (ms)</source>
        <translation>Letzte Korrekturen (ms)</translation>
    </message>
</context>
<context>
    <name>quorvex::ui::LocalFront</name>
    <message>
        <source>Update</source>
        <translation>Aktualisierung</translation>
    </message>
</context>
<context>
    <name>quorvex::ui::SpinButton</name>
    <message>
        <source>%1: arrows</source>
        <translation>%1: Pfeile</translation>
    </message>
    <message>
        <source>%1: one more</source>
        <translation>%1: eins mehr</translation>
    </message>
    <message>
        <source>%1: one less</source>
        <translation>%1: eins weniger</translation>
    </message>
</context>
</TS>
