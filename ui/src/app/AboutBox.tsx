// "About Vardello".

import { useStore } from 'zustand';
import { documentStore } from '../store/document';
import { openWebPage, productPage } from '../store/web_page';
import { ModalFrame } from '../dialogs/modal';

export function AboutBox({ onClose }: { onClose: () => void }) {
  const version = useStore(documentStore.store, (s) => String(s.init?.version ?? ''));
  return (
    <ModalFrame label="About Vardello" onClose={onClose} style={{ width: 460, minWidth: 460 }}>
      <h2>Vardello {version}</h2>
      <p>Pictures into Commodore 64 picture formats, with the best pixels each format allows.</p>
      <p className="hint">Made by the Vardello developers, for everyone who still loves the C64's sixteen colours.</p>
      <p>
        <a
          href={productPage}
          onClick={(e) => {
            e.preventDefault();
            void openWebPage(productPage).catch(() => undefined);
          }}
        >
          {productPage.replace(/^https?:\/\//, '')}
        </a>
      </p>
      <div className="modal-buttons">
        <button type="button" className="btn primary" data-autofocus onClick={onClose}>
          Close
        </button>
      </div>
    </ModalFrame>
  );
}
