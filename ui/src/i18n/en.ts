// The page's English texts, by dotted key (groups, then the text's name).
const en = {
  screens: {
    history: {
      grid: {
        size: 'Size',
        group: 'Group',
        files: 'Files',
        'num-deleted': 'Deleted',
        details: 'Details',
        date: 'Date',
        'size-description': 'Space reclaimed',
      },
      title: 'Restore',
      description: 'Overview of past optimizations',
      restore: 'Restore',
      reverting: {
        title: 'Restoring',
        description: 'Duplicates are being restored. Please wait...',
      },
      'recover-this': 'Restore this run',
      'not-restored': {
        summary_one: '{{count}} file could not be restored.',
        summary_other: '{{count}} files could not be restored.',
        show: 'Show',
      },
    },
    home: {
      'scan-finished': {
        title: '<count>{{count}}</count> DUPLICATES FOUND',
        description: 'These occupy {{size}} disk space.',
      },
      searching: {
        title: 'SCANNING',
        description: 'Scanning drive(s) for duplicates.',
      },
      error: {
        description: 'Please try again later.',
        reset: 'Reset',
        details: 'Details',
        title: 'Error',
      },
      initial: {
        description: 'Scan for duplicate files!',
        title: 'FIND DUPLICATES',
      },
      actions: {
        delete: 'Delete Duplicates',
        'select-drives': 'Select Drive(s)',
        finish: 'Done',
        'finish-process': 'Done',
        'start-search': 'Start Scan',
        'in-progress': 'Deletion in progress',
      },
      'optimizing-finished': {
        title: 'DUPLICATES DELETED',
        description: '{{size}} disk space reclaimed.',
        'title-partly': 'DUPLICATES PARTLY DELETED',
        'title-none': 'NO DUPLICATES DELETED',
      },
      'record-not-written':
        'The record of this deletion could not be written: {{reason}}. It may not be possible to undo it; keep the files you need elsewhere before you change them.',
      'not-replaced': {
        summary_one: '{{count}} copy could not be replaced.',
        summary_other: '{{count}} copies could not be replaced.',
        show: 'Show why',
      },
      'finished-none': {
        title: 'No Duplicates',
        description: 'No duplicates were found on the selected drive.',
      },
      'finished-left-out': {
        title: 'No Duplicates to Delete',
        description: 'Duplicates were found, but none can be replaced now.',
      },
      'finished-incomplete': {
        title: 'Scan Incomplete',
        description: 'No duplicates were found in what could be read.',
      },
      'left-out': {
        groups_one: '{{count, number}} group left out: its copies could not be replaced last time.',
        groups_other:
          '{{count, number}} groups left out: their copies could not be replaced last time.',
        copies_one: '{{count, number}} copy left out: it could not be replaced last time.',
        copies_other: '{{count, number}} copies left out: they could not be replaced last time.',
        show: 'Show',
      },
      'not-read': {
        summary_one:
          '{{count, number}} folder or file could not be read, so the scan did not look there.',
        summary_other:
          '{{count, number}} folders or files could not be read, so the scan did not look there.',
        show: 'Show',
      },
      optimizing: {
        title: 'DELETING',
        description: 'Duplicates are being deleted.',
      },
      tiles: {
        archives: 'Archives',
        audio: 'Audio',
        documents: 'Documents',
        images: 'Images',
        others: 'Others',
        videos: 'Videos',
      },
      'error-message': 'The scan could not be completed.',
    },
    'home-tile': {
      files: '<count>{{count}}</count> files',
      processing: 'Search in progress',
      'files-deleted': '<count>{{count}}</count> files deleted',
      potential: '{{size}} reclaimable',
      saved: '{{size}} reclaimed',
    },
    error: {
      description: 'Something went wrong. Please try again later.',
      title: 'Error',
    },
  },
  dialogs: {
    intro: {
      ok: 'OK',
      header1: 'How does Tervolin Twinsift work?',
      header4: 'Which file formats are supported?',
      title: 'Welcome to Tervolin Twinsift!',
      description4:
        'The program scans for duplicate documents, audio files, videos, images, archives, and others.',
      description2:
        "Yes, and here's how it works: For each set of duplicates, Twinsift keeps a master file and replaces the others with hard links.",
      header3: 'Can I recover deleted files?',
      description1:
        'Twinsift scans your machine for duplicate files and allows you to delete them to reclaim disk space.',
      description3:
        'No problem! By using Twinsift, all files are linked to each other by hard links, so that changes can be restored quickly and safely at any time. If you want to restore something, you can do it in a flash!',
      'show-again': 'Show dialog next time',
      header2: 'Can these duplicates be deleted safely?',
    },
    drives: {
      'not-found': 'No drives detected',
      ok: 'OK',
      'space-free': '{{free}} free of {{total}}',
      'read-only': 'Read-only',
      cancel: 'Cancel',
      refresh: 'Refresh drives',
      title: 'Which drives would you like to scan?',
    },
    'dedupe-details': {
      grid: {
        size: 'Size',
        path: 'Path',
      },
      close: 'Close',
      title: 'Files Deleted',
    },
    'scan-details': {
      grid: {
        size: 'Size',
        details: 'Details',
        files: 'Files',
        file: 'File',
        path: 'Path',
        'files-description': 'Number of files in the group',
      },
      title: 'Found Duplicates',
      ok: 'OK',
      description: 'Uncheck groups to exclude their files from deletion.',
      'size-description': 'Space the duplicates occupy',
    },
    'dedupe-failures': {
      title: 'Copies Not Replaced',
      path: 'Path',
      reason: 'Reason',
      close: 'Close',
      reasons: {
        'kept-copy-unresolved':
          "The original's path could not be resolved; its copies were left as they are.",
        'kept-copy-missing': 'The original no longer exists; its copies were left as they are.',
        'kept-copy-unreadable':
          'The original could not be looked at; its copies were left as they are.',
        'copy-unresolved': 'The path could not be resolved.',
        'copy-missing': 'The file no longer exists.',
        'kept-copy-owner-unknown': "The original's owner or access list could not be read.",
        'copy-owner-unknown': "The file's owner or access list could not be read.",
        'owners-differ': 'The file belongs to another user than the original.',
        'copy-unreadable': 'The file could not be looked at.',
        'copy-read-only': 'The file is read-only.',
        'sizes-differ': 'The size of the file changed since the scan.',
        'not-moved-aside': 'The file could not be renamed in its folder.',
        'link-refused': 'The system refused the link.',
        'not-put-back':
          'The file could not be put back after a failed step; the details say where its data is.',
        'backup-not-removed': 'Linked, but the old file could not be removed.',
        'contents-differ': 'The file changed since the scan or during the check.',
        'not-compared': 'The file could not be compared with the original.',
        'permissions-differ': 'The file has other permissions than the original.',
        'in-use': 'Another program is using the file.',
        'use-not-checked': 'Whether another program uses the file could not be checked.',
        'other-drive': 'The file is on another drive than the original.',
        'attributes-differ': 'The file has other extended attributes than the original.',
        'system-folder': 'The file lies in a system folder, which a scan never offers.',
        'kept-copy-system-folder':
          'The original lies in a system folder, which a scan never offers.',
        'symbolic-link':
          'A folder on the path, or the file itself, is now a symbolic link; the file was left as it is.',
        'kept-copy-symbolic-link':
          "A folder on the original's path, or the original itself, is now a symbolic link; its copies were left as they are.",
        'kept-copy-not-yours':
          'The original belongs to another user; only your own files are replaced.',
        protected: 'The file is immutable or append-only, so it cannot be replaced.',
        'kept-copy-protected':
          'The original is immutable or append-only, so no copy can be linked to it.',
        'link-not-confirmed':
          'Linked, but the drive did not confirm the change; it is checked again when the drive answers.',
        'left-under-backup-name':
          'The file is waiting under its backup name from a deletion or restore that was cut short; it was left as it is.',
        unknown: 'The file could not be replaced.',
      },
    },
    'left-out': {
      title: 'Copies Left Out',
      note: 'Their replacement failed last time and would fail again while their files stay as they are; once the files change, the copies are offered again.',
      original: 'Original',
      path: 'Copy',
      reason: 'Reason',
      close: 'Close',
    },
    'scan-gaps': {
      title: 'Folders and Files Not Read',
      path: 'Path',
      reason: 'Reason',
      close: 'Close',
      'first-shown':
        'The first {{shown, number}} of {{count, number}} are shown; the log names them all.',
      reasons: {
        folder: 'The folder could not be opened or listed; nothing in it was scanned.',
        file: 'The file could not be read.',
        name: 'The name is not valid UTF-8; the entry was passed over.',
        'too-long': 'The path is longer than the system accepts.',
        link: 'The symbolic link could not be read.',
        unknown: 'The entry could not be read.',
      },
    },
    'restore-details': {
      path: 'Path',
      reason: 'Reason',
      title: 'Files Not Restored',
      close: 'Close',
    },
  },
  'error-screen': {
    'try-again': 'Try again',
    details: 'Details',
    title: 'Error',
    description: 'Something went wrong. Please try again later.',
  },
  navigation: {
    home: 'Home',
    backup: 'Restore',
  },
  notices: {
    'close-waits': 'The window closes when the running deletion or restore has finished.',
    'history-not-saved':
      'The history could not be saved: {{reason}}. Deletions made now can still be undone after the next start.',
  },
  cancel: 'Cancel',
};

export default en;
