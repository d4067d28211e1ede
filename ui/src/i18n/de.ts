// The page's German texts, by dotted key (groups, then the text's name).
const de = {
  screens: {
    history: {
      grid: {
        size: 'Größe',
        group: 'Gruppe',
        files: 'Dateien',
        'num-deleted': 'Gelöscht',
        details: 'Details',
        date: 'Datum',
        'size-description': 'Gewonnener Speicherplatz',
      },
      title: 'Wiederherstellen',
      description: 'Übersicht vergangener Optimierungen',
      restore: 'Wiederherstellen',
      reverting: {
        title: 'Wiederherstellung',
        description: 'Duplikate werden wiederhergestellt. Bitte warten...',
      },
      'recover-this': 'Diesen Lauf wiederherstellen',
      'not-restored': {
        summary_one: '{{count}} Datei konnte nicht wiederhergestellt werden.',
        summary_other: '{{count}} Dateien konnten nicht wiederhergestellt werden.',
        show: 'Anzeigen',
      },
    },
    home: {
      'scan-finished': {
        title: '<count>{{count}}</count> DUPLIKATE GEFUNDEN',
        description: 'Diese belegen {{size}} Speicherplatz.',
      },
      searching: {
        title: 'SUCHE LÄUFT',
        description: 'Laufwerk(e) werden nach Duplikaten durchsucht.',
      },
      error: {
        description: 'Bitte versuchen Sie es später erneut.',
        reset: 'Zurücksetzen',
        details: 'Details',
        title: 'Fehler',
      },
      initial: {
        description: 'Analyse auf doppelte Dateien starten!',
        title: 'DUPLIKATE SUCHEN',
      },
      actions: {
        delete: 'Duplikate entfernen',
        'select-drives': 'Laufwerk(e) auswählen',
        finish: 'Fertig',
        'finish-process': 'Fertig',
        'start-search': 'Suche starten',
        'in-progress': 'Löschvorgang läuft',
      },
      'optimizing-finished': {
        title: 'DUPLIKATE GELÖSCHT',
        description: '{{size}} Speicherplatz gewonnen.',
        'title-partly': 'DUPLIKATE TEILWEISE GELÖSCHT',
        'title-none': 'KEINE DUPLIKATE GELÖSCHT',
      },
      'record-not-written':
        'Der Nachweis dieser Löschung konnte nicht geschrieben werden: {{reason}}. Die Löschung lässt sich womöglich nicht rückgängig machen; sichern Sie benötigte Dateien anderswo, bevor Sie sie ändern.',
      'not-replaced': {
        summary_one: '{{count}} Kopie konnte nicht ersetzt werden.',
        summary_other: '{{count}} Kopien konnten nicht ersetzt werden.',
        show: 'Gründe anzeigen',
      },
      'finished-none': {
        title: 'Keine Duplikate gefunden',
        description: 'Es konnten keine Duplikate gefunden werden.',
      },
      'finished-left-out': {
        title: 'Keine Duplikate zum Löschen',
        description: 'Es wurden Duplikate gefunden, doch keines lässt sich jetzt ersetzen.',
      },
      'finished-incomplete': {
        title: 'Scan unvollständig',
        description: 'In dem, was gelesen werden konnte, wurden keine Duplikate gefunden.',
      },
      'left-out': {
        groups_one:
          '{{count, number}} Gruppe ausgelassen: ihre Kopien konnten beim letzten Mal nicht ersetzt werden.',
        groups_other:
          '{{count, number}} Gruppen ausgelassen: ihre Kopien konnten beim letzten Mal nicht ersetzt werden.',
        copies_one:
          '{{count, number}} Kopie ausgelassen: sie konnte beim letzten Mal nicht ersetzt werden.',
        copies_other:
          '{{count, number}} Kopien ausgelassen: sie konnten beim letzten Mal nicht ersetzt werden.',
        show: 'Anzeigen',
      },
      'not-read': {
        summary_one:
          '{{count, number}} Ordner oder Datei konnte nicht gelesen werden; dort hat der Scan nicht gesucht.',
        summary_other:
          '{{count, number}} Ordner oder Dateien konnten nicht gelesen werden; dort hat der Scan nicht gesucht.',
        show: 'Anzeigen',
      },
      optimizing: {
        title: 'LÖSCHEN LÄUFT',
        description: 'Duplikate werden entfernt.',
      },
      tiles: {
        archives: 'Archive',
        audio: 'Audio',
        documents: 'Dokumente',
        images: 'Bilder',
        others: 'Andere',
        videos: 'Videos',
      },
      'error-message': 'Die Suche konnte nicht abgeschlossen werden.',
    },
    'home-tile': {
      files: '<count>{{count}}</count> Dateien',
      processing: 'Suchvorgang läuft',
      'files-deleted': '<count>{{count}}</count> Dateien gelöscht',
      potential: '{{size}} Speicherplatz',
      saved: '{{size}} zurückgewonnen',
    },
    error: {
      description: 'Es ist ein Fehler aufgetreten. Bitte versuchen Sie es später erneut.',
      title: 'Fehler',
    },
  },
  dialogs: {
    intro: {
      ok: 'Ok',
      header1: 'Was macht der Tervolin Twinsift?',
      header4: 'Welche Formate werden gesucht?',
      title: 'Willkommen beim Tervolin Twinsift!',
      description4:
        'Das Programm sucht doppelte Dokumente, Audiodateien, Videos, Bilder, Archive und Andere.',
      description2:
        'Der Twinsift kann es – durch eine geniale Technik! Die Software lässt eine Version bestehen und platziert eine Verlinkung auf diese Datei dort, wo vorher die gelöschten Dateien waren.',
      header3: 'Kann ich das Löschen rückgängig machen?',
      description1:
        'Der Twinsift findet doppelte Dateien auf Deinen Festplatten. Mit einem Klick werden die überflüssigen Exemplare gelöscht und damit Speicherplatz freigegeben.',
      description3:
        'Kein Problem! Durch die Verwendung des Twinsifts werden alle Dateien mittels Hardlinks miteinander verknüpft, sodass Änderungen jederzeit schnell und sicher rückgängig gemacht werden können. Möchtest du also etwas wiederherstellen, geht das blitzschnell!',
      'show-again': 'Dialog beim nächsten Mal anzeigen',
      header2: 'Können diese Dubletten gefahrlos gelöscht werden?',
    },
    drives: {
      'not-found': 'Keine Laufwerke gefunden',
      ok: 'Ok',
      'space-free': '{{free}} frei von {{total}}',
      'read-only': 'Schreibgeschützt',
      cancel: 'Abbrechen',
      refresh: 'Laufwerke aktualisieren',
      title: 'Welche Laufwerke sollen durchsucht werden?',
    },
    'dedupe-details': {
      grid: {
        size: 'Größe',
        path: 'Pfad',
      },
      close: 'Schließen',
      title: 'Gelöschte Dateien',
    },
    'scan-details': {
      grid: {
        size: 'Größe',
        details: 'Details',
        files: 'Dateien',
        file: 'Datei',
        path: 'Pfad',
        'files-description': 'Anzahl der Dateien in der Gruppe',
      },
      title: 'Gefundene Duplikate',
      ok: 'Ok',
      description: 'Entferne die Häkchen vor Dateigruppen, die nicht gelöscht werden sollen.',
      'size-description': 'Von den Duplikaten belegter Speicherplatz',
    },
    'dedupe-failures': {
      title: 'Nicht ersetzte Kopien',
      path: 'Pfad',
      reason: 'Grund',
      close: 'Schließen',
      reasons: {
        'kept-copy-unresolved':
          'Der Pfad des Originals ließ sich nicht auflösen; seine Kopien blieben unverändert.',
        'kept-copy-missing': 'Das Original existiert nicht mehr; seine Kopien blieben unverändert.',
        'kept-copy-unreadable':
          'Das Original ließ sich nicht prüfen; seine Kopien blieben unverändert.',
        'copy-unresolved': 'Der Pfad ließ sich nicht auflösen.',
        'copy-missing': 'Die Datei existiert nicht mehr.',
        'kept-copy-owner-unknown':
          'Besitzer oder Zugriffsliste des Originals ließen sich nicht lesen.',
        'copy-owner-unknown': 'Besitzer oder Zugriffsliste der Datei ließen sich nicht lesen.',
        'owners-differ': 'Die Datei gehört einem anderen Benutzer als das Original.',
        'copy-unreadable': 'Die Datei ließ sich nicht prüfen.',
        'copy-read-only': 'Die Datei ist schreibgeschützt.',
        'sizes-differ': 'Die Größe der Datei hat sich seit der Suche geändert.',
        'not-moved-aside': 'Die Datei ließ sich in ihrem Ordner nicht umbenennen.',
        'link-refused': 'Das System hat die Verknüpfung verweigert.',
        'not-put-back':
          'Die Datei ließ sich nach einem misslungenen Schritt nicht zurücklegen; die Details nennen, wo ihre Daten liegen.',
        'backup-not-removed': 'Verknüpft, aber die alte Datei ließ sich nicht entfernen.',
        'contents-differ': 'Die Datei hat sich seit der Suche oder während der Prüfung geändert.',
        'not-compared': 'Die Datei ließ sich nicht mit dem Original vergleichen.',
        'permissions-differ': 'Die Datei hat andere Zugriffsrechte als das Original.',
        'in-use': 'Ein anderes Programm verwendet die Datei.',
        'use-not-checked': 'Ob ein anderes Programm die Datei verwendet, ließ sich nicht prüfen.',
        'other-drive': 'Die Datei liegt auf einem anderen Laufwerk als das Original.',
        'attributes-differ': 'Die Datei hat andere erweiterte Attribute als das Original.',
        'system-folder': 'Die Datei liegt in einem Systemordner, den eine Suche nie anbietet.',
        'kept-copy-system-folder':
          'Das Original liegt in einem Systemordner, den eine Suche nie anbietet.',
        'symbolic-link':
          'Ein Ordner auf dem Pfad oder die Datei selbst ist jetzt eine symbolische Verknüpfung; die Datei blieb unverändert.',
        'kept-copy-symbolic-link':
          'Ein Ordner auf dem Pfad des Originals oder das Original selbst ist jetzt eine symbolische Verknüpfung; seine Kopien blieben unverändert.',
        'kept-copy-not-yours':
          'Das Original gehört einem anderen Benutzer; nur eigene Dateien werden ersetzt.',
        protected:
          'Die Datei ist unveränderlich oder nur erweiterbar und lässt sich daher nicht ersetzen.',
        'kept-copy-protected':
          'Das Original ist unveränderlich oder nur erweiterbar; keine Kopie lässt sich mit ihm verknüpfen.',
        'link-not-confirmed':
          'Verknüpft, doch das Laufwerk hat die Änderung nicht bestätigt; sie wird erneut geprüft, sobald das Laufwerk antwortet.',
        'left-under-backup-name':
          'Die Datei wartet unter ihrem Sicherungsnamen aus einer abgebrochenen Löschung oder Wiederherstellung; sie wurde unverändert gelassen.',
        unknown: 'Die Datei ließ sich nicht ersetzen.',
      },
    },
    'left-out': {
      title: 'Ausgelassene Kopien',
      note: 'Sie ließen sich beim letzten Mal nicht ersetzen und würden wieder scheitern, solange ihre Dateien unverändert bleiben; ändern sich die Dateien, werden die Kopien wieder angeboten.',
      original: 'Original',
      path: 'Kopie',
      reason: 'Grund',
      close: 'Schließen',
    },
    'scan-gaps': {
      title: 'Nicht gelesene Ordner und Dateien',
      path: 'Pfad',
      reason: 'Grund',
      close: 'Schließen',
      'first-shown':
        'Die ersten {{shown, number}} von {{count, number}} werden gezeigt; das Protokoll nennt alle.',
      reasons: {
        folder: 'Der Ordner ließ sich nicht öffnen oder auflisten; nichts darin wurde durchsucht.',
        file: 'Die Datei ließ sich nicht lesen.',
        name: 'Der Name ist kein gültiges UTF-8; der Eintrag wurde übergangen.',
        'too-long': 'Der Pfad ist länger, als das System zulässt.',
        link: 'Die symbolische Verknüpfung ließ sich nicht lesen.',
        unknown: 'Der Eintrag ließ sich nicht lesen.',
      },
    },
    'restore-details': {
      path: 'Pfad',
      reason: 'Grund',
      title: 'Nicht wiederhergestellte Dateien',
      close: 'Schließen',
    },
  },
  'error-screen': {
    'try-again': 'Nochmal versuchen',
    details: 'Details',
    title: 'Fehler',
    description: 'Es ist ein Fehler aufgetreten. Bitte versuchen Sie es später erneut.',
  },
  navigation: {
    home: 'Übersicht',
    backup: 'Wiederherstellen',
  },
  notices: {
    'close-waits':
      'Das Fenster schließt sich, sobald das laufende Löschen oder Wiederherstellen beendet ist.',
    'history-not-saved':
      'Der Verlauf konnte nicht gespeichert werden: {{reason}}. Jetzt vorgenommene Löschungen lassen sich nach dem nächsten Start trotzdem rückgängig machen.',
  },
  cancel: 'Abbrechen',
};

export default de;
