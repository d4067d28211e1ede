// Opening the scan details for the first time costs the page much more than any later opening:
// the grid's and the component kit's code runs for the first time, and their styles are made and
// inserted into the page. Rendered once while the page is idle after a scan, a grid of one made-up
// group pays that before the first click. It is never seen, focused or read aloud, and leaves the
// page as soon as it has been committed.
import { MaterialReactTable } from 'material-react-table';
import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';

import type { DuplicateGroup } from '../records/duplicateGroup';
import { scanDetailsGridShownBefore, useScanDetailsGrid } from './useScanDetailsGrid';

const SAMPLE: DuplicateGroup[] = [
  {
    name: 'sample.jpg',
    extension: 'jpg',
    path: '/sample/sample.jpg',
    files: ['/sample/copy/sample.jpg'],
    file_size: 1_000_000,
    duplicates_size: 1_000_000,
    group_size: 2_000_000,
    hash: 'sample',
  },
];

// Once for the page's life, and not after a grid has been opened: the styles stay and the code
// stays warm.
function SampleGrid({ onCommitted }: { onCommitted: () => void }) {
  const { table } = useScanDetailsGrid(SAMPLE);
  useEffect(onCommitted, [onCommitted]);
  return <MaterialReactTable table={table} />;
}

export default function ScanDetailsWarmUp() {
  const [rendering, setRendering] = useState(false);
  useEffect(() => {
    // Once the scan's result has been painted (the first frame runs before that paint, the
    // second after it), so that neither its frame nor the one after it is held up.
    let timer: ReturnType<typeof setTimeout> | undefined;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        timer = setTimeout(() => {
          if (!scanDetailsGridShownBefore()) setRendering(true);
        }, 0);
      });
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);
  if (!rendering) return null;
  return createPortal(
    <div
      aria-hidden
      inert
      style={{
        position: 'fixed',
        top: 0,
        left: -10_000,
        width: 1000,
        height: 400,
        visibility: 'hidden',
        pointerEvents: 'none',
      }}
    >
      <SampleGrid
        onCommitted={() => {
          setRendering(false);
        }}
      />
    </div>,
    document.body,
  );
}
